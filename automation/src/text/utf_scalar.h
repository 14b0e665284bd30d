// SPDX-License-Identifier: MIT
// One character at a time: the pieces of the UTF-8 <-> UTF-16 engine that
// the portable path is made of and that the SIMD paths use between their
// blocks and at the ends of a text. Plain code for any processor; a SIMD
// translation unit that inlines them compiles them for its own target.
#pragma once

#include <cstddef>
#include <cstdint>

namespace automation::detail::scalar {

using Byte = unsigned char;

constexpr char32_t kFirstSupplementary = 0x10000;
constexpr unsigned kSurrogateBits = 10;
constexpr char32_t kSurrogateMask = 0x3FF;

inline bool IsContinuation(Byte b) noexcept { return (b & 0xC0U) == 0x80U; }
inline bool InRange(unsigned value, unsigned lo, unsigned hi) noexcept { return value >= lo && value <= hi; }
inline bool IsHighSurrogate(char16_t wch) noexcept { return InRange(wch, 0xD800, 0xDBFF); }
inline bool IsLowSurrogate(char16_t wch) noexcept { return InRange(wch, 0xDC00, 0xDFFF); }
inline bool IsSurrogate(char16_t wch) noexcept { return InRange(wch, 0xD800, 0xDFFF); }

// A well-formed UTF-8 sequence that starts with a non-ASCII lead byte: its
// length and value, or length 0. The second byte's range rules out overlong
// forms, surrogates (ED A0..BF) and values above U+10FFFF (F4 90.., F5..).
struct Sequence {
    std::size_t cb;
    char32_t cp;
};

inline Sequence DecodeSequence(const Byte* pb, const Byte* pbEnd) noexcept {
    const Byte lead = pb[0];
    const auto available = static_cast<std::size_t>(pbEnd - pb);
    if (lead < 0xE0U) {
        if (lead < 0xC2U || available < 2 || !IsContinuation(pb[1])) {
            return {0, 0};
        }
        return {2, ((lead & 0x1FU) << 6) | (pb[1] & 0x3FU)};
    }
    if (lead < 0xF0U) {
        const unsigned lo = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned hi = lead == 0xED ? 0x9F : 0xBF;
        if (available < 3 || !InRange(pb[1], lo, hi) || !IsContinuation(pb[2])) {
            return {0, 0};
        }
        return {3, ((lead & 0x0FU) << 12) | ((pb[1] & 0x3FU) << 6) | (pb[2] & 0x3FU)};
    }
    const unsigned lo = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned hi = lead == 0xF4 ? 0x8F : 0xBF;
    if (lead > 0xF4U || available < 4 || !InRange(pb[1], lo, hi) || !IsContinuation(pb[2]) || !IsContinuation(pb[3])) {
        return {0, 0};
    }
    return {4, ((lead & 0x07U) << 18) | ((pb[1] & 0x3FU) << 12) | ((pb[2] & 0x3FU) << 6) | (pb[3] & 0x3FU)};
}

// The value of a UTF-16 character starting at pwch (one unit, or a whole
// surrogate pair) and its length in units, or length 0 for an unpaired
// surrogate.
struct Character {
    std::size_t cch;
    char32_t cp;
};

inline Character DecodeUtf16(const char16_t* pwch, const char16_t* pwchEnd) noexcept {
    const char16_t wch = *pwch;
    if (!IsSurrogate(wch)) {
        return {1, wch};
    }
    if (IsHighSurrogate(wch) && pwchEnd - pwch >= 2 && IsLowSurrogate(pwch[1])) {
        return {2,
                kFirstSupplementary + (static_cast<char32_t>(wch - 0xD800U) << kSurrogateBits) + (pwch[1] - 0xDC00U)};
    }
    return {0, 0};
}

inline std::size_t Utf16Length(char32_t cp) noexcept { return cp < kFirstSupplementary ? 1 : 2; }

inline std::size_t Utf8Length(char32_t cp) noexcept {
    return 1 + static_cast<std::size_t>(cp >= 0x80) + static_cast<std::size_t>(cp >= 0x800) +
           static_cast<std::size_t>(cp >= kFirstSupplementary);
}

// Writes a scalar value as UTF-16 and returns the units written.
inline std::size_t PutUtf16(char32_t cp, char16_t* pwch) noexcept {
    if (cp < kFirstSupplementary) {
        pwch[0] = static_cast<char16_t>(cp);
        return 1;
    }
    const char32_t offset = cp - kFirstSupplementary;
    pwch[0] = static_cast<char16_t>(0xD800U + (offset >> kSurrogateBits));
    pwch[1] = static_cast<char16_t>(0xDC00U + (offset & kSurrogateMask));
    return 2;
}

inline char ByteOf(char32_t value) noexcept { return static_cast<char>(static_cast<Byte>(value)); }

// Writes a scalar value as UTF-8 and returns the bytes written.
inline std::size_t PutUtf8(char32_t cp, char* pch) noexcept {
    if (cp < 0x80U) {
        pch[0] = ByteOf(cp);
        return 1;
    }
    if (cp < 0x800U) {
        pch[0] = ByteOf(0xC0U | (cp >> 6));
        pch[1] = ByteOf(0x80U | (cp & 0x3FU));
        return 2;
    }
    if (cp < kFirstSupplementary) {
        pch[0] = ByteOf(0xE0U | (cp >> 12));
        pch[1] = ByteOf(0x80U | ((cp >> 6) & 0x3FU));
        pch[2] = ByteOf(0x80U | (cp & 0x3FU));
        return 3;
    }
    pch[0] = ByteOf(0xF0U | (cp >> 18));
    pch[1] = ByteOf(0x80U | ((cp >> 12) & 0x3FU));
    pch[2] = ByteOf(0x80U | ((cp >> 6) & 0x3FU));
    pch[3] = ByteOf(0x80U | (cp & 0x3FU));
    return 4;
}

// The scalar value of the UTF-8 character at pb, and its length (0 if
// malformed), ASCII included.
inline Sequence DecodeUtf8(const Byte* pb, const Byte* pbEnd) noexcept {
    return *pb < 0x80U ? Sequence{1, *pb} : DecodeSequence(pb, pbEnd);
}

// The shared tail of the SIMD paths' converting passes: the characters of
// a valid text after their last whole block, one at a time, written while
// each fits before pwchEnd. Returns the end of what was written.
inline char16_t* WriteUtf16(const Byte* pb, const Byte* pbEnd, char16_t* pwch, const char16_t* pwchEnd) noexcept {
    while (pb < pbEnd) {
        const Sequence sequence = DecodeUtf8(pb, pbEnd);
        if (sequence.cb == 0 || pwchEnd - pwch < static_cast<std::ptrdiff_t>(Utf16Length(sequence.cp))) {
            break;
        }
        pwch += PutUtf16(sequence.cp, pwch);
        pb += sequence.cb;
    }
    return pwch;
}

// The same from UTF-16 to UTF-8.
inline char* WriteUtf8(const char16_t* pwch, const char16_t* pwchEnd, char* pch, const char* pchEnd) noexcept {
    while (pwch < pwchEnd) {
        const Character character = DecodeUtf16(pwch, pwchEnd);
        if (character.cch == 0 || pchEnd - pch < static_cast<std::ptrdiff_t>(Utf8Length(character.cp))) {
            break;
        }
        pch += PutUtf8(character.cp, pch);
        pwch += character.cch;
    }
    return pch;
}

}  // namespace automation::detail::scalar
