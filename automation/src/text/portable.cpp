// SPDX-License-Identifier: MIT
// The portable path: plain C++, ASCII eight bytes at a time through a
// 64-bit word, other characters one at a time.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "text/driven_path.h"
#include "text/utf_scalar.h"

namespace automation::detail {
namespace {

using scalar::Byte;

constexpr std::uint64_t kHighBitOfEachByte = 0x8080808080808080ULL;
constexpr std::uint64_t kNonAsciiBitsOfEachUnit = 0xFF80FF80FF80FF80ULL;
constexpr std::size_t kBytesPerWord = 8;
constexpr std::size_t kUnitsPerWord = kBytesPerWord / sizeof(char16_t);

std::uint64_t LoadWord(const void* pv) noexcept {
    std::uint64_t word = 0;
    std::memcpy(&word, pv, sizeof word);
    return word;
}

// How many of a loaded word's bytes come in memory before the first with a
// bit of `marks` set (marks not zero).
std::size_t BytesBefore(std::uint64_t marks) noexcept {
    const int bits = std::endian::native == std::endian::little ? std::countr_zero(marks) : std::countl_zero(marks);
    return static_cast<std::size_t>(bits) / 8;
}

// One decoder and one encoder serve both passes: a counting sink measures,
// a writing sink converts, so that the two passes cannot disagree.
struct CountUnits {
    std::size_t cch = 0;
    void Ascii(const Byte* /*pb*/, std::size_t cb) noexcept { cch += cb; }
    void Scalar(char32_t cp) noexcept { cch += scalar::Utf16Length(cp); }
};

struct WriteUnits {
    char16_t* pwch;
    void Ascii(const Byte* pb, std::size_t cb) noexcept {
        for (std::size_t i = 0; i < cb; ++i) {
            pwch[i] = pb[i];
        }
        pwch += cb;
    }
    void Scalar(char32_t cp) noexcept { pwch += scalar::PutUtf16(cp, pwch); }
};

template <typename Sink>
bool DecodeUtf8(const Byte* pb, const Byte* pbEnd, Sink& sink) noexcept {
    while (pb != pbEnd) {
        if (static_cast<std::size_t>(pbEnd - pb) >= kBytesPerWord) {
            const std::uint64_t high = LoadWord(pb) & kHighBitOfEachByte;
            if (high == 0) {
                sink.Ascii(pb, kBytesPerWord);
                pb += kBytesPerWord;
                continue;
            }
            // The ASCII before the word's first other byte at once, then that character.
            const std::size_t cbAscii = BytesBefore(high);
            sink.Ascii(pb, cbAscii);
            pb += cbAscii;
        }
        const scalar::Sequence sequence = scalar::DecodeUtf8(pb, pbEnd);
        if (sequence.cb == 0) {
            return false;
        }
        sink.Scalar(sequence.cp);
        pb += sequence.cb;
    }
    return true;
}

struct CountBytes {
    std::size_t cb = 0;
    void Ascii(const char16_t* /*pwch*/, std::size_t cch) noexcept { cb += cch; }
    void Scalar(char32_t cp) noexcept { cb += scalar::Utf8Length(cp); }
};

struct WriteBytes {
    char* pch;
    void Ascii(const char16_t* pwch, std::size_t cch) noexcept {
        for (std::size_t i = 0; i < cch; ++i) {
            pch[i] = static_cast<char>(pwch[i]);
        }
        pch += cch;
    }
    void Scalar(char32_t cp) noexcept { pch += scalar::PutUtf8(cp, pch); }
};

template <typename Sink>
bool EncodeUtf8(const char16_t* pwch, const char16_t* pwchEnd, Sink& sink) noexcept {
    while (pwch != pwchEnd) {
        if (static_cast<std::size_t>(pwchEnd - pwch) >= kUnitsPerWord &&
            (LoadWord(pwch) & kNonAsciiBitsOfEachUnit) == 0) {
            sink.Ascii(pwch, kUnitsPerWord);
            pwch += kUnitsPerWord;
            continue;
        }
        const scalar::Character character = scalar::DecodeUtf16(pwch, pwchEnd);
        if (character.cch == 0) {
            return false;
        }
        sink.Scalar(character.cp);
        pwch += character.cch;
    }
    return true;
}

const Byte* BytesOf(const char* pch) noexcept { return reinterpret_cast<const Byte*>(pch); }

// A text of at most this many bytes or units is converted in one pass, into
// a stack buffer that holds any result it can have, and copied out once it
// has proved valid: one decoding in place of a measuring one and a
// converting one. A size query is left to the measuring pass.
constexpr std::size_t kShortText = 64;

Counted ShortUtf8ToUtf16(const char* pch, std::size_t cb, char16_t* pwchOut, std::size_t cchOut) noexcept {
    if (cb > kShortText || cchOut == 0) {
        return kDeclined;
    }
    std::array<char16_t, kShortText> converted;  // NOLINT(*-member-init): written before it is read
    WriteUnits write{converted.data()};
    if (!DecodeUtf8(BytesOf(pch), BytesOf(pch) + cb, write)) {
        return kMalformed;
    }
    const auto cch = static_cast<std::size_t>(write.pwch - converted.data());
    if (cch <= cchOut) {
        std::memcpy(pwchOut, converted.data(), cch * sizeof(char16_t));
    }
    return Done(cch);
}

Counted MeasureUtf8(const char* pch, std::size_t cb) noexcept {
    CountUnits count;
    return DecodeUtf8(BytesOf(pch), BytesOf(pch) + cb, count) ? Done(count.cch) : kMalformed;
}

// The converting pass validates again, as it must decode anyway.
std::size_t ConvertUtf8(const char* pch, std::size_t cb, char16_t* pwchOut, std::size_t /*cchRoom*/) noexcept {
    WriteUnits write{pwchOut};
    DecodeUtf8(BytesOf(pch), BytesOf(pch) + cb, write);
    return static_cast<std::size_t>(write.pwch - pwchOut);
}

Counted ShortUtf16ToUtf8(const char16_t* pwch, std::size_t cch, char* pchOut, std::size_t cbOut) noexcept {
    if (cch > kShortText || cbOut == 0) {
        return kDeclined;
    }
    std::array<char, 3 * kShortText> converted;  // NOLINT(*-member-init): written before it is read
    WriteBytes write{converted.data()};
    if (!EncodeUtf8(pwch, pwch + cch, write)) {
        return kMalformed;
    }
    const auto cb = static_cast<std::size_t>(write.pch - converted.data());
    if (cb <= cbOut) {
        std::memcpy(pchOut, converted.data(), cb);
    }
    return Done(cb);
}

Counted MeasureUtf16(const char16_t* pwch, std::size_t cch) noexcept {
    CountBytes count;
    return EncodeUtf8(pwch, pwch + cch, count) ? Done(count.cb) : kMalformed;
}

std::size_t ConvertUtf16(const char16_t* pwch, std::size_t cch, char* pchOut, std::size_t /*cbRoom*/) noexcept {
    WriteBytes write{pchOut};
    EncodeUtf8(pwch, pwch + cch, write);
    return static_cast<std::size_t>(write.pch - pchOut);
}

// No validating steps: a text's own decoding is the check, and counting
// adds little to it.
constexpr ToUtf16 kToUtf16{ShortUtf8ToUtf16, MeasureUtf8, nullptr, ConvertUtf8};
constexpr ToUtf8 kToUtf8{ShortUtf16ToUtf8, MeasureUtf16, nullptr, ConvertUtf16};

}  // namespace

constinit const ConversionPath kPortablePath = DrivenPath<kToUtf16, kToUtf8>();

}  // namespace automation::detail
