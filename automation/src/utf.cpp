/*
 * Converts text between UTF-8 and UTF-16 and measures the result beforehand, rejecting malformed
 * input. Each measuring or converting function makes a sink and passes it to DecodeUtf8 or
 * EncodeUtf8, which walks the input, takes ASCII a word at a time, validates the rest and reports
 * each character to the sink. The converters get no output size, so the caller must first provide
 * room, for which the measured length is exact. They append no NUL. The two unchecked counters
 * validate nothing and match the measured lengths only for well-formed text.
 */
#include "utf.h"

#include <cstdint>
#include <cstring>

namespace automation::detail {
namespace {

using Byte = unsigned char;

constexpr std::uint64_t kHighBitOfEachByte = 0x8080808080808080ULL;
// A unit passes only if it is below 0x80, so bits 7 to 15 of each of the four units must be clear.
constexpr std::uint64_t kNonAsciiBitsOfEachUnit = 0xFF80FF80FF80FF80ULL;
constexpr std::size_t kBytesPerWord = 8;
constexpr std::size_t kUnitsPerWord = kBytesPerWord / sizeof(char16_t);

constexpr char32_t kFirstSupplementary = 0x10000;
constexpr unsigned kSurrogateBits = 10;
constexpr char32_t kSurrogateMask = 0x3FF;

// Copies with memcpy because text need not be aligned for a 64-bit read. Eight bytes must be
// readable at pv.
std::uint64_t LoadWord(const void* pv) noexcept {
    std::uint64_t word = 0;
    std::memcpy(&word, pv, sizeof word);
    return word;
}

bool IsContinuation(Byte b) noexcept { return (b & 0xC0U) == 0x80U; }
bool InRange(unsigned value, unsigned lo, unsigned hi) noexcept { return value >= lo && value <= hi; }
bool IsHighSurrogate(char16_t wch) noexcept { return InRange(wch, 0xD800, 0xDBFF); }
bool IsLowSurrogate(char16_t wch) noexcept { return InRange(wch, 0xDC00, 0xDFFF); }
bool IsSurrogate(char16_t wch) noexcept { return InRange(wch, 0xD800, 0xDFFF); }

// A well-formed UTF-8 sequence that starts with a non-ASCII lead byte: its
// length and value, or length 0. The second byte's range rules out overlong
// forms, surrogates (ED A0..BF) and values above U+10FFFF (F4 90.., F5..).
struct Sequence {
    std::size_t cb;
    char32_t cp;
};

// Needs at least one byte at pb. In each branch the available length is tested before the later
// bytes, so a sequence cut off by the end of the text is malformed and is not read past.
Sequence DecodeSequence(const Byte* pb, const Byte* pbEnd) noexcept {
    const Byte lead = pb[0];
    const auto available = static_cast<std::size_t>(pbEnd - pb);
    if (lead < 0xE0U) {
        // Leads 80..BF are stray continuation bytes, and C0 and C1 could only encode values below
        // 0x80, which take one byte.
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
        // E2 82 AC gives 0x2000 | 0x80 | 0x2C, which is U+20AC.
        return {3, ((lead & 0x0FU) << 12) | ((pb[1] & 0x3FU) << 6) | (pb[2] & 0x3FU)};
    }
    const unsigned lo = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned hi = lead == 0xF4 ? 0x8F : 0xBF;
    if (lead > 0xF4U || available < 4 || !InRange(pb[1], lo, hi) || !IsContinuation(pb[2]) || !IsContinuation(pb[3])) {
        return {0, 0};
    }
    return {4, ((lead & 0x07U) << 18) | ((pb[1] & 0x3FU) << 12) | ((pb[2] & 0x3FU) << 6) | (pb[3] & 0x3FU)};
}

// One decoder and one encoder serve both passes: a counting sink measures,
// a writing sink converts. Inlined, the counting sink drops the arithmetic
// it does not need.
struct CountUnits {
    std::size_t cch = 0;
    void Ascii(const Byte* /*pb*/, std::size_t cb) noexcept { cch += cb; }
    void Unit(char32_t /*cp*/) noexcept { ++cch; }
    void Pair(char32_t /*cp*/) noexcept { cch += 2; }
};

struct WriteUnits {
    // Stays at the start of the output, so that the length is the distance pwch has moved.
    char16_t* pwchStart;
    char16_t* pwch;
    void Ascii(const Byte* pb, std::size_t cb) noexcept {
        for (std::size_t i = 0; i < cb; ++i) {
            pwch[i] = pb[i];
        }
        pwch += cb;
    }
    void Unit(char32_t cp) noexcept { *pwch++ = static_cast<char16_t>(cp); }
    // For U+1F600 the offset is 0xF600: its upper ten bits, 0x3D, give D83D and its lower ten,
    // 0x200, give DE00.
    void Pair(char32_t cp) noexcept {
        const char32_t offset = cp - kFirstSupplementary;
        *pwch++ = static_cast<char16_t>(0xD800U + (offset >> kSurrogateBits));
        *pwch++ = static_cast<char16_t>(0xDC00U + (offset & kSurrogateMask));
    }
};

template <typename Sink>
bool DecodeUtf8(const Byte* pb, const Byte* pbEnd, Sink& sink) noexcept {
    while (pb != pbEnd) {
        // The length test must come first, or the load could read past the end. A word with any
        // non-ASCII byte falls through to a single step, and the word test is tried again from the
        // next character.
        if (static_cast<std::size_t>(pbEnd - pb) >= kBytesPerWord && (LoadWord(pb) & kHighBitOfEachByte) == 0) {
            sink.Ascii(pb, kBytesPerWord);
            pb += kBytesPerWord;
            continue;
        }
        const Byte lead = *pb;
        if (lead < 0x80U) {
            sink.Ascii(pb, 1);
            ++pb;
            continue;
        }
        const Sequence sequence = DecodeSequence(pb, pbEnd);
        // Stops at the first malformed sequence; a writing sink has by then already written
        // everything before it.
        if (sequence.cb == 0) {
            return false;
        }
        // Four-byte sequences are exactly those at or above U+10000, because DecodeSequence
        // refuses F0 with a second byte below 90. Shorter ones therefore fit one unit.
        if (sequence.cb == 4) {
            sink.Pair(sequence.cp);
        } else {
            sink.Unit(sequence.cp);
        }
        pb += sequence.cb;
    }
    return true;
}

struct CountBytes {
    std::size_t cb = 0;
    void Ascii(const char16_t* /*pwch*/, std::size_t cch) noexcept { cb += cch; }
    void Two(char32_t /*cp*/) noexcept { cb += 2; }
    void Three(char32_t /*cp*/) noexcept { cb += 3; }
    void Four(char32_t /*cp*/) noexcept { cb += 4; }
};

char ByteOf(char32_t value) noexcept { return static_cast<char>(static_cast<Byte>(value)); }

struct WriteBytes {
    char* pchStart;
    char* pch;
    void Ascii(const char16_t* pwch, std::size_t cch) noexcept {
        for (std::size_t i = 0; i < cch; ++i) {
            pch[i] = static_cast<char>(pwch[i]);
        }
        pch += cch;
    }
    void Two(char32_t cp) noexcept {
        *pch++ = ByteOf(0xC0U | (cp >> 6));
        *pch++ = ByteOf(0x80U | (cp & 0x3FU));
    }
    // U+20AC becomes E2 82 AC: the top four bits go in the lead, then six bits in each following
    // byte.
    void Three(char32_t cp) noexcept {
        *pch++ = ByteOf(0xE0U | (cp >> 12));
        *pch++ = ByteOf(0x80U | ((cp >> 6) & 0x3FU));
        *pch++ = ByteOf(0x80U | (cp & 0x3FU));
    }
    void Four(char32_t cp) noexcept {
        *pch++ = ByteOf(0xF0U | (cp >> 18));
        *pch++ = ByteOf(0x80U | ((cp >> 12) & 0x3FU));
        *pch++ = ByteOf(0x80U | ((cp >> 6) & 0x3FU));
        *pch++ = ByteOf(0x80U | (cp & 0x3FU));
    }
};

template <typename Sink>
bool EncodeUtf8(const char16_t* pwch, const char16_t* pwchEnd, Sink& sink) noexcept {
    while (pwch != pwchEnd) {
        // As in DecodeUtf8, the length is tested before the load; here a word is four units.
        if (static_cast<std::size_t>(pwchEnd - pwch) >= kUnitsPerWord &&
            (LoadWord(pwch) & kNonAsciiBitsOfEachUnit) == 0) {
            sink.Ascii(pwch, kUnitsPerWord);
            pwch += kUnitsPerWord;
            continue;
        }
        const char16_t wch = *pwch;
        if (wch < 0x80U) {
            sink.Ascii(pwch, 1);
        } else if (wch < 0x800U) {
            sink.Two(wch);
        } else if (!IsSurrogate(wch)) {
            sink.Three(wch);
        } else if (IsHighSurrogate(wch) && pwchEnd - pwch >= 2 && IsLowSurrogate(pwch[1])) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200, which is U+1F600.
            sink.Four(kFirstSupplementary + (static_cast<char32_t>(wch - 0xD800U) << kSurrogateBits) +
                      (pwch[1] - 0xDC00U));
            // Steps over the low surrogate; the shared increment below steps over the high one.
            ++pwch;
        } else {
            // Reached by a low surrogate with no high one before it, or a high one that ends the
            // text or is followed by anything else.
            return false;
        }
        ++pwch;
    }
    return true;
}

const Byte* BytesOf(const char* pch) noexcept { return reinterpret_cast<const Byte*>(pch); }

}  // namespace

std::optional<std::size_t> MeasureUtf8AsUtf16(const char* pch, std::size_t cb) noexcept {
    CountUnits sink;
    return DecodeUtf8(BytesOf(pch), BytesOf(pch) + cb, sink) ? std::optional(sink.cch) : std::nullopt;
}

// pwchOut must have room for the whole result. On nullopt the valid text before the error has
// already been written there, so the buffer's contents must be ignored.
std::optional<std::size_t> ConvertUtf8ToUtf16(const char* pch, std::size_t cb, char16_t* pwchOut) noexcept {
    WriteUnits sink{pwchOut, pwchOut};
    if (!DecodeUtf8(BytesOf(pch), BytesOf(pch) + cb, sink)) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(sink.pwch - sink.pwchStart);
}

std::optional<std::size_t> MeasureUtf16AsUtf8(const char16_t* pwch, std::size_t cch) noexcept {
    CountBytes sink;
    return EncodeUtf8(pwch, pwch + cch, sink) ? std::optional(sink.cb) : std::nullopt;
}

// Has the same contract as ConvertUtf8ToUtf16: the caller provides the room, and a failure leaves
// partial output.
std::optional<std::size_t> ConvertUtf16ToUtf8(const char16_t* pwch, std::size_t cch, char* pchOut) noexcept {
    WriteBytes sink{pchOut, pchOut};
    if (!EncodeUtf8(pwch, pwch + cch, sink)) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(sink.pch - sink.pchStart);
}

// Every byte but a continuation byte starts a character, and a 4-byte lead
// adds the second unit of a surrogate pair. Plain loops that vectorise.
std::size_t CountUtf16UnitsUnchecked(const char* pch, std::size_t cb) noexcept {
    const Byte* pb = BytesOf(pch);
    std::size_t cch = 0;
    for (std::size_t i = 0; i < cb; ++i) {
        // C3 A9 counts 1 + 0, one unit; F0 9F 98 80 counts 2 for its lead and nothing for the
        // rest, two units.
        cch += static_cast<std::size_t>(!IsContinuation(pb[i])) + static_cast<std::size_t>(pb[i] >= 0xF0U);
    }
    return cch;
}

// Each unit of a surrogate pair counts two of its four bytes.
std::size_t CountUtf8BytesUnchecked(const char16_t* pwch, std::size_t cch) noexcept {
    std::size_t cb = 0;
    for (std::size_t i = 0; i < cch; ++i) {
        const char16_t wch = pwch[i];
        // Gives 1 below 0x80, 2 below 0x800 and 3 above, less 1 for a surrogate. A pair thus adds
        // 2 + 2 = 4, and the subtraction cannot wrap because a surrogate has already counted 3.
        cb += 1 + static_cast<std::size_t>(wch >= 0x80U) + static_cast<std::size_t>(wch >= 0x800U) -
              static_cast<std::size_t>(IsSurrogate(wch));
    }
    return cb;
}

}  // namespace automation::detail
