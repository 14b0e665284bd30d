// SPDX-License-Identifier: MIT
// The strings room's comparison, VarBstrCmp: by code point, with the simple
// case folding of case_folding_table.h (written by case_folding.py from
// Unicode's CaseFolding.txt) for NORM_IGNORECASE, and byte by byte for a
// string of an odd byte length. The layer has the invariant locale alone,
// so the LCID changes nothing.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "automation/automation.h"
#include "strings/bstr_layout.h"
#include "strings/case_folding_table.h"

namespace automation::detail {
namespace {

// The flags taken and left without effect: the comparison by code point has
// nothing for them to ignore (automation.h says why, one by one).
constexpr ULONG kFlagsWithoutEffect = NORM_IGNORENONSPACE | NORM_IGNORESYMBOLS | NORM_IGNOREKANATYPE |
                                      NORM_IGNOREWIDTH | NORM_IGNOREKASHIDA | SORT_STRINGSORT;
constexpr ULONG kKnownFlags = NORM_IGNORECASE | kFlagsWithoutEffect;

std::uint32_t ByteLengthOf(BSTR bstr) noexcept {
    if (bstr == nullptr) {
        return 0;
    }
    std::uint32_t cb = 0;
    std::memcpy(&cb, reinterpret_cast<const std::byte*>(bstr) - kBstrPrefixBytes, sizeof cb);
    return cb;
}

constexpr HRESULT Ordered(bool fLess) noexcept { return fLess ? VARCMP_LT : VARCMP_GT; }

template <typename T>
constexpr HRESULT ByLength(T cLeft, T cRight) noexcept {
    if (cLeft == cRight) {
        return VARCMP_EQ;
    }
    return Ordered(cLeft < cRight);
}

constexpr bool IsHighSurrogate(char16_t u) noexcept { return (u & 0xFC00U) == 0xD800U; }
constexpr bool IsLowSurrogate(char16_t u) noexcept { return (u & 0xFC00U) == 0xDC00U; }

// The code point that starts at unit i of a text of cch units: a pair's, or
// the unit's own value (an unpaired surrogate among them).
char32_t CodePointAt(const char16_t* pch, std::size_t i, std::size_t cch) noexcept {
    const char16_t u = pch[i];
    if (IsHighSurrogate(u) && i + 1 < cch && IsLowSurrogate(pch[i + 1])) {
        return 0x10000U + ((static_cast<char32_t>(u) - 0xD800U) << 10U) + (pch[i + 1] - 0xDC00U);
    }
    return u;
}

std::uint64_t LoadWord(const char16_t* pch) noexcept {
    std::uint64_t w = 0;
    std::memcpy(&w, pch, sizeof w);
    return w;
}

// The unit at which two words of four units first differ (their exclusive or
// is not zero), on a processor that keeps the first unit in the low bits.
std::size_t UnitOfDifference(std::uint64_t x) noexcept { return static_cast<std::size_t>(std::countr_zero(x)) / 16; }

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// The first unit at which the texts differ, or cch where they do not: four
// words of four units a round, then a word at a time, then a unit at a time.
std::size_t FirstDifference(const char16_t* pchLeft, const char16_t* pchRight, std::size_t cch) noexcept {
    std::size_t i = 0;
    if constexpr (kLittleEndian) {
        for (; i + 16 <= cch; i += 16) {
            const std::uint64_t x0 = LoadWord(pchLeft + i) ^ LoadWord(pchRight + i);
            const std::uint64_t x1 = LoadWord(pchLeft + i + 4) ^ LoadWord(pchRight + i + 4);
            const std::uint64_t x2 = LoadWord(pchLeft + i + 8) ^ LoadWord(pchRight + i + 8);
            const std::uint64_t x3 = LoadWord(pchLeft + i + 12) ^ LoadWord(pchRight + i + 12);
            if ((x0 | x1 | x2 | x3) != 0) {
                if (x0 != 0) {
                    return i + UnitOfDifference(x0);
                }
                if (x1 != 0) {
                    return i + 4 + UnitOfDifference(x1);
                }
                if (x2 != 0) {
                    return i + 8 + UnitOfDifference(x2);
                }
                return i + 12 + UnitOfDifference(x3);
            }
        }
        for (; i + 4 <= cch; i += 4) {
            const std::uint64_t x = LoadWord(pchLeft + i) ^ LoadWord(pchRight + i);
            if (x != 0) {
                return i + UnitOfDifference(x);
            }
        }
    }
    while (i < cch && pchLeft[i] == pchRight[i]) {
        ++i;
    }
    return i;
}

HRESULT CompareExactly(const char16_t* pchLeft, std::size_t cchLeft, const char16_t* pchRight,
                       std::size_t cchRight) noexcept {
    const std::size_t cch = std::min(cchLeft, cchRight);
    const std::size_t i = FirstDifference(pchLeft, pchRight, cch);
    if (i == cch) {
        return ByLength(cchLeft, cchRight);
    }
    const char16_t uLeft = pchLeft[i];
    const char16_t uRight = pchRight[i];
    if (uLeft < 0xD800U && uRight < 0xD800U) {
        // Neither is part of a pair: the units are the code points.
        return Ordered(uLeft < uRight);
    }
    // The units before i are the same in both, so a code point starts at i
    // in both unless a high surrogate before it pairs with either unit.
    std::size_t at = i;
    if (i > 0 && IsHighSurrogate(pchLeft[i - 1]) && (IsLowSurrogate(uLeft) || IsLowSurrogate(uRight))) {
        at = i - 1;
    }
    return Ordered(CodePointAt(pchLeft, at, cchLeft) < CodePointAt(pchRight, at, cchRight));
}

// ---------------------------------------------------------------------------
// Ignoring case
// ---------------------------------------------------------------------------

char32_t Fold(char32_t c) noexcept {
    if (c >= kFoldLimit) {
        return c;
    }
    const std::int32_t delta = kFoldDeltas[kFoldBlockIndex[c >> kFoldBlockShift]][c & ((1U << kFoldBlockShift) - 1)];
    return static_cast<char32_t>(static_cast<std::int32_t>(c) + delta);
}

constexpr char16_t FoldAscii(char16_t u) noexcept {
    return static_cast<char16_t>(static_cast<unsigned>(u) - u'A' < 26U ? u + (u'a' - u'A') : u);
}

// Four ASCII units, each below 0x80, with 'A' to 'Z' made 'a' to 'z': in each
// 16-bit lane, bit 7 of c + (0x80 - 'A') says c >= 'A', of c + (0x80 - 'Z' - 1)
// that c > 'Z'; no lane carries into the next.
constexpr std::uint64_t kLanes = 0x0001000100010001U;
constexpr std::uint64_t kNotAscii = 0xFF80U * kLanes;

constexpr std::uint64_t FoldAsciiWord(std::uint64_t w) noexcept {
    const std::uint64_t fromA = w + (0x80U - 'A') * kLanes;
    const std::uint64_t pastZ = w + (0x80U - 'Z' - 1) * kLanes;
    const std::uint64_t upper = fromA & ~pastZ & (0x80U * kLanes);
    return w | (upper >> 2U);
}

static_assert(FoldAsciiWord(0x0041'005A'0061'0040U) == 0x0061'007A'0061'0040U);
static_assert(FoldAsciiWord(0x005B'0060'007A'007FU) == 0x005B'0060'007A'007FU);

HRESULT CompareFolded(const char16_t* pchLeft, std::size_t cchLeft, const char16_t* pchRight,
                      std::size_t cchRight) noexcept {
    std::size_t i = 0;  // in the left text
    std::size_t j = 0;  // in the right
    while (i < cchLeft && j < cchRight) {
        if constexpr (kLittleEndian) {
            // Four ASCII units of each a step.
            while (i + 4 <= cchLeft && j + 4 <= cchRight) {
                const std::uint64_t wLeft = LoadWord(pchLeft + i);
                const std::uint64_t wRight = LoadWord(pchRight + j);
                if (((wLeft | wRight) & kNotAscii) != 0) {
                    break;
                }
                const std::uint64_t x = FoldAsciiWord(wLeft) ^ FoldAsciiWord(wRight);
                if (x != 0) {
                    const std::size_t k = UnitOfDifference(x);
                    return Ordered(FoldAscii(pchLeft[i + k]) < FoldAscii(pchRight[j + k]));
                }
                i += 4;
                j += 4;
            }
            if (i >= cchLeft || j >= cchRight) {
                break;
            }
        }
        const char16_t uLeft = pchLeft[i];
        const char16_t uRight = pchRight[j];
        if ((uLeft | uRight) < 0x80U) {
            const char16_t fLeft = FoldAscii(uLeft);
            const char16_t fRight = FoldAscii(uRight);
            if (fLeft != fRight) {
                return Ordered(fLeft < fRight);
            }
            ++i;
            ++j;
            continue;
        }
        char32_t cLeft = CodePointAt(pchLeft, i, cchLeft);
        char32_t cRight = CodePointAt(pchRight, j, cchRight);
        i += cLeft > 0xFFFFU ? 2 : 1;
        j += cRight > 0xFFFFU ? 2 : 1;
        if (cLeft != cRight) {
            cLeft = Fold(cLeft);
            cRight = Fold(cRight);
            if (cLeft != cRight) {
                return Ordered(cLeft < cRight);
            }
        }
    }
    return ByLength(cchLeft - i, cchRight - j);
}

// Strings of bytes: unsigned bytes in memory order, the shorter first.
HRESULT CompareBytes(BSTR bstrLeft, std::uint32_t cbLeft, BSTR bstrRight, std::uint32_t cbRight) noexcept {
    const std::uint32_t cb = std::min(cbLeft, cbRight);
    const int sign = cb == 0 ? 0 : std::memcmp(bstrLeft, bstrRight, cb);
    if (sign != 0) {
        return Ordered(sign < 0);
    }
    return ByLength(cbLeft, cbRight);
}

}  // namespace
}  // namespace automation::detail

HRESULT VarBstrCmp(BSTR bstrLeft, BSTR bstrRight, LCID /*lcid: one locale*/, ULONG dwFlags) noexcept {
    using namespace automation::detail;
    if ((dwFlags & ~kKnownFlags) != 0) {
        return E_INVALIDARG;
    }
    const std::uint32_t cbLeft = ByteLengthOf(bstrLeft);
    const std::uint32_t cbRight = ByteLengthOf(bstrRight);
    if (((cbLeft | cbRight) & 1U) != 0) {
        return CompareBytes(bstrLeft, cbLeft, bstrRight, cbRight);
    }
    const std::size_t cchLeft = cbLeft / sizeof(OLECHAR);
    const std::size_t cchRight = cbRight / sizeof(OLECHAR);
    if ((dwFlags & NORM_IGNORECASE) != 0) {
        return CompareFolded(bstrLeft, cchLeft, bstrRight, cchRight);
    }
    return CompareExactly(bstrLeft, cchLeft, bstrRight, cchRight);
}
