// SPDX-License-Identifier: MIT
// The string calls (Sys*String*) and the making, copying and freeing of
// strings that bstr_alloc.h declares for the rooms above, over the heap's
// string blocks (heap/string_cache.h).

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "automation/automation.h"
#include "heap/string_cache.h"
#include "strings/bstr_alloc.h"
#include "strings/bstr_layout.h"

namespace automation::detail {
namespace {

std::byte* BlockOf(BSTR bstr) noexcept { return reinterpret_cast<std::byte*>(bstr) - kBstrPrefixBytes; }

std::uint32_t ByteLengthOf(BSTR bstr) noexcept {
    std::uint32_t cb = 0;
    std::memcpy(&cb, BlockOf(bstr), sizeof cb);
    return cb;
}

// Copies cb bytes, kRun <= cb <= 2 * kRun, as two runs of kRun bytes that
// may overlap in the middle; each is a fixed-size copy the compiler inlines.
template <std::size_t kRun>
void CopyEnds(std::byte* pbDest, const std::byte* pbSrc, std::size_t cb) noexcept {
    std::memcpy(pbDest, pbSrc, kRun);
    std::memcpy(pbDest + cb - kRun, pbSrc + cb - kRun, kRun);
}

// The longest text copied inline; zeros for a text that has no source.
constexpr std::size_t kLongestInlineCopy = 256;
constexpr std::array<std::byte, kLongestInlineCopy> kZeros{};

// The text of a new string: cb bytes from pvSrc, or zeros for a null pvSrc.
// Texts of up to kLongestInlineCopy bytes, every text a cached block holds,
// are copied inline in runs of a fixed size, zeros from kZeros: a short
// copy is not worth a call into the C library. Longer texts are the C
// library's, as the call that ends the string call. Inlined: it is most of
// making a short string.
[[gnu::always_inline]] inline BSTR FillText(BSTR bstr, const void* pvSrc, std::size_t cb) noexcept {
    // Inlined across the program, a copy from a constant text would be
    // warned about as reading past it in the runs of lengths it does not
    // have, which never run: the empty asm hides the source's origin. It
    // comes after the source is chosen, so that the choice folds away where
    // the caller has a text for certain (a copy of a string).
    auto* pbDest = reinterpret_cast<std::byte*>(bstr);
    if (cb > kLongestInlineCopy) {
        asm("" : "+r"(pvSrc));
        return static_cast<BSTR>(pvSrc == nullptr ? std::memset(pbDest, 0, cb) : std::memcpy(pbDest, pvSrc, cb));
    }
    const auto* pbSrc = pvSrc == nullptr ? kZeros.data() : static_cast<const std::byte*>(pvSrc);
    asm("" : "+r"(pbSrc));
    if (cb >= 128) {
        CopyEnds<128>(pbDest, pbSrc, cb);
    } else if (cb >= 64) {
        CopyEnds<64>(pbDest, pbSrc, cb);
    } else if (cb >= 32) {
        CopyEnds<32>(pbDest, pbSrc, cb);
    } else if (cb >= 16) {
        CopyEnds<16>(pbDest, pbSrc, cb);
    } else if (cb >= 8) {
        CopyEnds<8>(pbDest, pbSrc, cb);
    } else if (cb >= 4) {
        CopyEnds<4>(pbDest, pbSrc, cb);
    } else if (cb >= 2) {
        CopyEnds<2>(pbDest, pbSrc, cb);
    } else if (cb == 1) {
        pbDest[0] = pbSrc[0];
    }
    return bstr;
}

// The whole block of a string of cb bytes: the prefix, the text rounded up
// to whole units, and the NUL unit; the prefix and the NUL being whole
// units, one rounding of the sum.
constexpr std::size_t BlockBytes(std::size_t cb) noexcept {
    return (kBstrPrefixBytes + cb + 1 + sizeof(OLECHAR)) & ~std::size_t{1};
}

// Writes the prefix of a string of cb bytes at the start of its block, and
// the padding byte and NUL unit after its text, which is left to the caller.
BSTR FinishBlock(void* pvBlock, std::uint32_t cb) noexcept {
    auto* pbBlock = static_cast<std::byte*>(pvBlock);
    std::memcpy(pbBlock, &cb, sizeof cb);
    // The padding byte of an odd length and the NUL unit in one store, over
    // the text's last bytes too, which the caller writes after; at length 0
    // it falls on the prefix's upper half, which is zero then.
    constexpr std::uint32_t kZeros4 = 0;
    std::memcpy(pbBlock + BlockBytes(cb) - sizeof kZeros4, &kZeros4, sizeof kZeros4);
    return reinterpret_cast<BSTR>(pbBlock + kBstrPrefixBytes);
}

// The longest text whose block the cache holds.
constexpr std::size_t kLongestCachedText = kLargestCachedStringBlock - kBstrPrefixBytes - sizeof(OLECHAR);
static_assert(BlockBytes(kLongestCachedText) == kLargestCachedStringBlock);

// What makes a block a string of cb bytes: its text from pvSrc (zeros for
// null) or, without kFill, left to the caller. Null for a null block.
template <bool kFill>
struct StringOfBlock {
    const void* pvSrc;
    std::size_t cb;

    // Inlined where a block is at hand, so that making a string is no call.
    [[gnu::always_inline]] BSTR operator()(void* pvBlock) const noexcept {
        if (pvBlock == nullptr) {
            return nullptr;
        }
        BSTR bstr = FinishBlock(pvBlock, static_cast<std::uint32_t>(cb));
        return kFill ? FillText(bstr, pvSrc, cb) : bstr;
    }
};

// A string of cb bytes made by StringOfBlock<kFill>; null when memory runs
// out or cb exceeds kMaxBstrBytes. Inlined into each maker, as FillText.
template <bool kFill>
[[gnu::always_inline]] inline BSTR MakeBstr(const void* pvSrc, std::size_t cb) noexcept {
    const StringOfBlock<kFill> finish{pvSrc, cb};
    // A text too long for a string is too long to cache: only the way of
    // the uncached blocks checks the bound.
    if (cb <= kLongestCachedText) {
        return TakeStringBlock(BlockBytes(cb), finish);
    }
    if (cb > kMaxBstrBytes) {
        return nullptr;
    }
    return TakeStringBlock(BlockBytes(cb), finish);
}

// A new string of cb bytes from pvSrc, zeros for null: the string calls'
// make, one function, which the program inlines where it is hot.
inline BSTR MakeFilled(const void* pvSrc, std::size_t cb) noexcept { return MakeBstr<true>(pvSrc, cb); }

// Out of line and cold: it ends the program.
[[noreturn, gnu::noinline, gnu::cold]] void StopAtSecondFree() noexcept {
    // Freed before and still in a cache: freeing it again would put it
    // there twice, and hand it out to two strings.
    std::fputs("SysFreeString: a string freed twice\n", stderr);
    std::abort();
}

void MarkFreed(BSTR bstr) noexcept { std::memcpy(BlockOf(bstr), &kFreedStringMark, sizeof kFreedStringMark); }

// Freeing a string too long to cache, or one freed before: out of line, so
// that freeing a short string stays small enough to inline.
[[gnu::noinline]] void FreeLongBstrSlowly(BSTR bstr, std::uint32_t cb) noexcept {
    if (cb == kFreedStringMark) {
        StopAtSecondFree();
    }
    MarkFreed(bstr);
    GiveStringBlock(BlockOf(bstr), BlockBytes(cb));
}

}  // namespace

BSTR AllocateBstrBytes(UINT cb) noexcept { return MakeBstr<false>(nullptr, cb); }

// A length in units past kMaxBstrLength is one in bytes past kMaxBstrBytes.
static_assert(std::size_t{kMaxBstrLength} * sizeof(OLECHAR) == kMaxBstrBytes);

BSTR AllocateBstr(UINT cch) noexcept { return MakeBstr<false>(nullptr, std::size_t{cch} * sizeof(OLECHAR)); }

BSTR DuplicateBstr(BSTR bstr) noexcept {
    if (bstr == nullptr) {
        return nullptr;
    }
    // A make of its own: here the text has a source for certain.
    return MakeBstr<true>(bstr, ByteLengthOf(bstr));
}

void FreeBstr(BSTR bstr) noexcept {
    // Reading the length is also what a memory tool reports on a second
    // free: the cache steps aside for it, so the block was freed at once.
    const std::uint32_t cb = ByteLengthOf(bstr);
    // The mark of a freed string is longer than any text whose block is
    // cached, so one test sends both a long string and a second free on.
    static_assert(kFreedStringMark > kLongestCachedText);
    if (cb > kLongestCachedText) {
        FreeLongBstrSlowly(bstr, cb);
        return;
    }
    MarkFreed(bstr);
    GiveStringBlock(BlockOf(bstr), BlockBytes(cb));
}

}  // namespace automation::detail

namespace {

using automation::detail::AllocateBstr;

// Gives *pbstr the new string and frees the old one, which the new one may
// have been copied from.
INT Replace(BSTR* pbstr, BSTR bstrNew) noexcept {
    SysFreeString(*pbstr);
    *pbstr = bstrNew;
    return TRUE;
}

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* pch, UINT cch) noexcept {
    return automation::detail::MakeFilled(pch, std::size_t{cch} * sizeof(OLECHAR));
}

namespace {

// The units before the NUL, four a step: a unit is read only once those
// before it are known not to be the NUL, so nothing past it is ever read.
std::size_t LengthOf(const OLECHAR* psz) noexcept {
    for (std::size_t cch = 0;; cch += 4) {
        if (psz[cch] == 0) {
            return cch;
        }
        if (psz[cch + 1] == 0) {
            return cch + 1;
        }
        if (psz[cch + 2] == 0) {
            return cch + 2;
        }
        if (psz[cch + 3] == 0) {
            return cch + 3;
        }
    }
}

}  // namespace

BSTR SysAllocString(const OLECHAR* psz) noexcept {
    if (psz == nullptr) {
        return nullptr;
    }
    const std::size_t cch = LengthOf(psz);
    if (cch > automation::detail::kMaxBstrLength) {
        return nullptr;
    }
    return SysAllocStringLen(psz, static_cast<UINT>(cch));
}

BSTR SysAllocStringByteLen(LPCSTR psz, UINT cb) noexcept { return automation::detail::MakeFilled(psz, cb); }

INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz) noexcept {
    if (pbstr == nullptr) {
        return FALSE;
    }
    if (psz == nullptr) {
        return Replace(pbstr, nullptr);
    }
    BSTR bstrNew = SysAllocString(psz);
    return bstrNew == nullptr ? FALSE : Replace(pbstr, bstrNew);
}

INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* pch, UINT cch) noexcept {
    if (pbstr == nullptr) {
        return FALSE;
    }
    BSTR bstrNew = SysAllocStringLen(pch, cch);
    return bstrNew == nullptr ? FALSE : Replace(pbstr, bstrNew);
}

void SysFreeString(BSTR bstrString) noexcept {
    if (bstrString == nullptr) {
        return;
    }
    automation::detail::FreeBstr(bstrString);
}

UINT SysStringLen(BSTR pbstr) noexcept {
    if (pbstr == nullptr) {
        return 0;
    }
    return automation::detail::ByteLengthOf(pbstr) / sizeof(OLECHAR);
}

UINT SysStringByteLen(BSTR bstr) noexcept {
    if (bstr == nullptr) {
        return 0;
    }
    return automation::detail::ByteLengthOf(bstr);
}
