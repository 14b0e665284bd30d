// The strings room: the Automation string calls, the strings' memory form
// (bstr_layout.h; bstr_alloc.h makes and frees them) and BstrHolder. It
// allocates through the heap room and converts text through the conversion
// room.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

// The text rounded up to whole units, then the NUL unit.
constexpr std::size_t TextAndNulBytes(std::size_t cb) noexcept { return (cb + 1) / 2 * 2 + sizeof(OLECHAR); }

// Copies cb bytes, kRun <= cb <= 2 * kRun, as two runs of kRun bytes that
// may overlap in the middle; each is a fixed-size copy the compiler inlines.
template <std::size_t kRun>
void CopyEnds(std::byte* pbDest, const std::byte* pbSrc, std::size_t cb) noexcept {
    std::memcpy(pbDest, pbSrc, kRun);
    std::memcpy(pbDest + cb - kRun, pbSrc + cb - kRun, kRun);
}

// Copies cb bytes between distinct blocks. Texts of up to 64 bytes, most of
// the strings made, are copied inline, which spares a call into the C
// library for each.
[[gnu::always_inline]] inline void CopyBytes(void* pvDest, const void* pvSrc, std::size_t cb) noexcept {
    auto* pbDest = static_cast<std::byte*>(pvDest);
    const auto* pbSrc = static_cast<const std::byte*>(pvSrc);
    if (cb > 64) {
        std::memcpy(pbDest, pbSrc, cb);
    } else if (cb >= 32) {
        CopyEnds<32>(pbDest, pbSrc, cb);
    } else if (cb >= 16) {
        CopyEnds<16>(pbDest, pbSrc, cb);
    } else if (cb >= 8) {
        CopyEnds<8>(pbDest, pbSrc, cb);
    } else if (cb >= 4) {
        CopyEnds<4>(pbDest, pbSrc, cb);
    } else {
        for (std::size_t i = 0; i < cb; ++i) {
            pbDest[i] = pbSrc[i];
        }
    }
}

// The whole block of a string of cb bytes.
constexpr std::size_t BlockBytes(std::size_t cb) noexcept { return kBstrPrefixBytes + TextAndNulBytes(cb); }

// Writes the prefix of a string of cb bytes at the start of its block, and
// the padding byte and NUL unit after its text, which is left to the caller.
BSTR FinishBlock(void* pvBlock, std::uint32_t cb) noexcept {
    auto* pbBlock = static_cast<std::byte*>(pvBlock);
    std::memcpy(pbBlock, &cb, sizeof cb);
    // The padding byte of an odd length, then the NUL unit, stored without a
    // branch: at an even length the byte is the NUL unit's first.
    std::byte* pbText = pbBlock + kBstrPrefixBytes;
    pbText[cb] = std::byte{0};
    constexpr OLECHAR kNul = 0;
    std::memcpy(pbText + (TextAndNulBytes(cb) - sizeof(OLECHAR)), &kNul, sizeof kNul);
    return reinterpret_cast<BSTR>(pbText);
}

[[gnu::noinline]] BSTR MakeBstrSlowly(UINT cb) noexcept {
    void* pvBlock = AllocateStringBlock(BlockBytes(cb));
    return pvBlock == nullptr ? nullptr : FinishBlock(pvBlock, cb);
}

// Inlined into every maker of strings: with a cached block at hand, making
// a string is a few instructions, fewer than a call's own; every other way
// is a call.
[[gnu::always_inline]] inline BSTR MakeBstrBytes(UINT cb) noexcept {
    if (cb > kMaxBstrBytes) {
        return nullptr;
    }
    void* pvBlock = TakeStringBlockQuickly(BlockBytes(cb));
    if (pvBlock == nullptr) {
        return MakeBstrSlowly(cb);
    }
    return FinishBlock(pvBlock, cb);
}

[[noreturn, gnu::noinline, gnu::cold]] void StopAtSecondFree() noexcept {
    // Freed before and still in a cache: freeing it again would put it
    // there twice, and hand it out to two strings.
    std::fputs("SysFreeString: a string freed twice\n", stderr);
    std::abort();
}

}  // namespace

BSTR AllocateBstrBytes(UINT cb) noexcept { return MakeBstrBytes(cb); }

BSTR AllocateBstr(UINT cch) noexcept {
    if (cch > kMaxBstrLength) {
        return nullptr;
    }
    return MakeBstrBytes(static_cast<UINT>(cch * sizeof(OLECHAR)));
}

BSTR DuplicateBstr(BSTR bstr) noexcept {
    if (bstr == nullptr) {
        return nullptr;
    }
    const std::uint32_t cb = ByteLengthOf(bstr);
    BSTR bstrCopy = MakeBstrBytes(cb);
    if (bstrCopy != nullptr) {
        CopyBytes(bstrCopy, bstr, cb);
    }
    return bstrCopy;
}

void FreeBstr(BSTR bstr) noexcept {
    // Reading the length is also what a memory tool reports on a second
    // free: the cache steps aside for it, so the block was freed at once.
    const std::uint32_t cb = ByteLengthOf(bstr);
    if (cb == kFreedStringMark) {
        StopAtSecondFree();
    }
    std::memcpy(BlockOf(bstr), &kFreedStringMark, sizeof kFreedStringMark);
    if (!GiveStringBlockQuickly(BlockOf(bstr), BlockBytes(cb))) {
        FreeStringBlock(BlockOf(bstr), BlockBytes(cb));
    }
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
    BSTR bstr = AllocateBstr(cch);
    if (bstr == nullptr) {
        return nullptr;
    }
    if (pch != nullptr) {
        automation::detail::CopyBytes(bstr, pch, cch * sizeof(OLECHAR));
    } else {
        std::memset(bstr, 0, cch * sizeof(OLECHAR));
    }
    return bstr;
}

BSTR SysAllocString(const OLECHAR* psz) noexcept {
    if (psz == nullptr) {
        return nullptr;
    }
    const std::size_t cch = std::char_traits<OLECHAR>::length(psz);
    if (cch > automation::detail::kMaxBstrLength) {
        return nullptr;
    }
    return SysAllocStringLen(psz, static_cast<UINT>(cch));
}

BSTR SysAllocStringByteLen(LPCSTR psz, UINT cb) noexcept {
    BSTR bstr = automation::detail::AllocateBstrBytes(cb);
    if (bstr == nullptr) {
        return nullptr;
    }
    if (psz != nullptr) {
        automation::detail::CopyBytes(bstr, psz, cb);
    } else {
        std::memset(bstr, 0, cb);
    }
    return bstr;
}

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
