#include "utf.h"

#include <cstdint>
#include <cstring>

namespace automation::detail {
namespace {

using Byte = unsigned char;

constexpr std::uint64_t kHighBitOfEachByte = 0x8080808080808080ULL;
constexpr std::uint64_t kNonAsciiBitsOfEachUnit = 0xFF80FF80FF80FF80ULL;
constexpr std::size_t kBytesPerWord = 8;
constexpr std::size_t kUnitsPerWord = kBytesPerWord / sizeof(char16_t);

std::uint64_t LoadWord(const void* pv) noexcept {
    std::uint64_t word = 0;
    std::memcpy(&word, pv, sizeof word);
    return word;
}

bool IsContinuation(Byte b) noexcept { return (b & 0xC0U) == 0x80U; }

bool InRange(Byte b, unsigned lo, unsigned hi) noexcept { return b >= lo && b <= hi; }

// The length of the well-formed UTF-8 sequence that starts at pb with a
// non-ASCII lead byte, or 0. The second byte's range rules out overlong
// forms, surrogates (ED A0..BF) and values above U+10FFFF (F4 90.., F5..).
std::size_t WellFormedSequenceLength(const Byte* pb, const Byte* pbEnd) noexcept {
    const Byte lead = pb[0];
    const auto available = static_cast<std::size_t>(pbEnd - pb);
    if (InRange(lead, 0xC2, 0xDF)) {
        return available >= 2 && IsContinuation(pb[1]) ? 2 : 0;
    }
    if (InRange(lead, 0xE0, 0xEF)) {
        if (available < 3) {
            return 0;
        }
        const unsigned lo = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned hi = lead == 0xED ? 0x9F : 0xBF;
        return InRange(pb[1], lo, hi) && IsContinuation(pb[2]) ? 3 : 0;
    }
    if (InRange(lead, 0xF0, 0xF4)) {
        if (available < 4) {
            return 0;
        }
        const unsigned lo = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned hi = lead == 0xF4 ? 0x8F : 0xBF;
        return InRange(pb[1], lo, hi) && IsContinuation(pb[2]) && IsContinuation(pb[3]) ? 4 : 0;
    }
    return 0;
}

bool IsHighSurrogate(char16_t wch) noexcept { return wch >= 0xD800 && wch <= 0xDBFF; }
bool IsLowSurrogate(char16_t wch) noexcept { return wch >= 0xDC00 && wch <= 0xDFFF; }
bool IsSurrogate(char16_t wch) noexcept { return wch >= 0xD800 && wch <= 0xDFFF; }

constexpr char32_t kFirstSupplementary = 0x10000;
constexpr unsigned kSurrogateBits = 10;
constexpr char16_t kSurrogateMask = 0x3FF;

char UnitByte(unsigned value) noexcept { return static_cast<char>(static_cast<Byte>(value)); }

}  // namespace

std::optional<std::size_t> MeasureUtf8AsUtf16(const char* pch, std::size_t cb) noexcept {
    const auto* pb = reinterpret_cast<const Byte*>(pch);
    const Byte* const pbEnd = pb + cb;
    std::size_t cchUnits = 0;
    while (pb != pbEnd) {
        if (static_cast<std::size_t>(pbEnd - pb) >= kBytesPerWord && (LoadWord(pb) & kHighBitOfEachByte) == 0) {
            pb += kBytesPerWord;
            cchUnits += kBytesPerWord;
            continue;
        }
        if (*pb < 0x80U) {
            ++pb;
            ++cchUnits;
            continue;
        }
        const std::size_t cbSequence = WellFormedSequenceLength(pb, pbEnd);
        if (cbSequence == 0) {
            return std::nullopt;
        }
        pb += cbSequence;
        cchUnits += cbSequence == 4 ? 2 : 1;
    }
    return cchUnits;
}

void WriteUtf8AsUtf16(const char* pch, std::size_t cb, char16_t* pwchOut) noexcept {
    const auto* pb = reinterpret_cast<const Byte*>(pch);
    const Byte* const pbEnd = pb + cb;
    while (pb != pbEnd) {
        if (static_cast<std::size_t>(pbEnd - pb) >= kBytesPerWord && (LoadWord(pb) & kHighBitOfEachByte) == 0) {
            for (std::size_t i = 0; i < kBytesPerWord; ++i) {
                pwchOut[i] = pb[i];
            }
            pb += kBytesPerWord;
            pwchOut += kBytesPerWord;
            continue;
        }
        const Byte lead = *pb;
        if (lead < 0x80U) {
            *pwchOut++ = lead;
            pb += 1;
        } else if (lead < 0xE0U) {
            *pwchOut++ = static_cast<char16_t>(((lead & 0x1FU) << 6) | (pb[1] & 0x3FU));
            pb += 2;
        } else if (lead < 0xF0U) {
            *pwchOut++ = static_cast<char16_t>(((lead & 0x0FU) << 12) | ((pb[1] & 0x3FU) << 6) | (pb[2] & 0x3FU));
            pb += 3;
        } else {
            const char32_t cp =
                ((lead & 0x07U) << 18) | ((pb[1] & 0x3FU) << 12) | ((pb[2] & 0x3FU) << 6) | (pb[3] & 0x3FU);
            const char32_t offset = cp - kFirstSupplementary;
            *pwchOut++ = static_cast<char16_t>(0xD800U + (offset >> kSurrogateBits));
            *pwchOut++ = static_cast<char16_t>(0xDC00U + (offset & kSurrogateMask));
            pb += 4;
        }
    }
}

std::optional<std::size_t> MeasureUtf16AsUtf8(const char16_t* pwch, std::size_t cch) noexcept {
    const char16_t* const pwchEnd = pwch + cch;
    std::size_t cbBytes = 0;
    while (pwch != pwchEnd) {
        if (static_cast<std::size_t>(pwchEnd - pwch) >= kUnitsPerWord &&
            (LoadWord(pwch) & kNonAsciiBitsOfEachUnit) == 0) {
            pwch += kUnitsPerWord;
            cbBytes += kUnitsPerWord;
            continue;
        }
        const char16_t wch = *pwch;
        if (wch < 0x80U) {
            cbBytes += 1;
        } else if (wch < 0x800U) {
            cbBytes += 2;
        } else if (!IsSurrogate(wch)) {
            cbBytes += 3;
        } else if (IsHighSurrogate(wch) && pwchEnd - pwch >= 2 && IsLowSurrogate(pwch[1])) {
            cbBytes += 4;
            ++pwch;
        } else {
            return std::nullopt;
        }
        ++pwch;
    }
    return cbBytes;
}

void WriteUtf16AsUtf8(const char16_t* pwch, std::size_t cch, char* pchOut) noexcept {
    const char16_t* const pwchEnd = pwch + cch;
    while (pwch != pwchEnd) {
        if (static_cast<std::size_t>(pwchEnd - pwch) >= kUnitsPerWord &&
            (LoadWord(pwch) & kNonAsciiBitsOfEachUnit) == 0) {
            for (std::size_t i = 0; i < kUnitsPerWord; ++i) {
                pchOut[i] = static_cast<char>(pwch[i]);
            }
            pwch += kUnitsPerWord;
            pchOut += kUnitsPerWord;
            continue;
        }
        const unsigned wch = *pwch;
        if (wch < 0x80U) {
            *pchOut++ = UnitByte(wch);
        } else if (wch < 0x800U) {
            *pchOut++ = UnitByte(0xC0U | (wch >> 6));
            *pchOut++ = UnitByte(0x80U | (wch & 0x3FU));
        } else if (!IsSurrogate(static_cast<char16_t>(wch))) {
            *pchOut++ = UnitByte(0xE0U | (wch >> 12));
            *pchOut++ = UnitByte(0x80U | ((wch >> 6) & 0x3FU));
            *pchOut++ = UnitByte(0x80U | (wch & 0x3FU));
        } else {
            const char32_t cp =
                kFirstSupplementary + (static_cast<char32_t>(wch - 0xD800U) << kSurrogateBits) + (pwch[1] - 0xDC00U);
            *pchOut++ = UnitByte(0xF0U | (cp >> 18));
            *pchOut++ = UnitByte(0x80U | ((cp >> 12) & 0x3FU));
            *pchOut++ = UnitByte(0x80U | ((cp >> 6) & 0x3FU));
            *pchOut++ = UnitByte(0x80U | (cp & 0x3FU));
            ++pwch;
        }
        ++pwch;
    }
}

}  // namespace automation::detail
