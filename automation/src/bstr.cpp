/*
 * Makes, copies, replaces and frees BSTRs, each one heap block that starts with a 32-bit byte
 * count, followed by the text and a zero unit. The BSTR itself points at the text, so reading a
 * length or freeing steps back over the prefix. The allocating calls end in AllocateBstrBytes,
 * which writes the count and the ending and leaves the text for its caller to fill. Null reports a
 * failed allocation.
 */
#include <cstring>
#include <string>

#include "automation/oleauto.h"
#include "bstr_layout.h"
#include "layer_heap.h"

namespace automation::detail {
namespace {

std::byte* BlockOf(BSTR bstr) noexcept { return reinterpret_cast<std::byte*>(bstr) - kBstrPrefixBytes; }

// Does not check for null: callers do so first.
std::uint32_t ByteLengthOf(BSTR bstr) noexcept {
    std::uint32_t cb = 0;
    std::memcpy(&cb, BlockOf(bstr), sizeof cb);
    return cb;
}

// The text rounded up to whole units, then the NUL unit.
constexpr std::size_t TextAndNulBytes(std::size_t cb) noexcept { return (cb + 1) / 2 * 2 + sizeof(OLECHAR); }

}  // namespace

BSTR AllocateBstrBytes(UINT cb) noexcept {
    if (cb > kMaxBstrBytes) {
        return nullptr;
    }
    const std::size_t cbTextAndNul = TextAndNulBytes(cb);
    void* pvBlock = AllocateBlock(BlockKind::kString, kBstrPrefixBytes + cbTextAndNul);
    if (pvBlock == nullptr) {
        return nullptr;
    }
    auto* pbBlock = static_cast<std::byte*>(pvBlock);
    const std::uint32_t cbText = cb;
    std::memcpy(pbBlock, &cbText, sizeof cbText);
    // Clears the NUL unit and, after an odd count, the padding byte: for cb = 5 the text and NUL
    // take 8 bytes, and the last 3 are zeroed.
    std::memset(pbBlock + kBstrPrefixBytes + cb, 0, cbTextAndNul - cb);
    return reinterpret_cast<BSTR>(pbBlock + kBstrPrefixBytes);
}

BSTR AllocateBstr(UINT cch) noexcept {
    // Checked in units, before the product is cut to a UINT: 0x80000001 units would otherwise wrap
    // to 2 bytes.
    if (cch > kMaxBstrLength) {
        return nullptr;
    }
    return AllocateBstrBytes(static_cast<UINT>(cch * sizeof(OLECHAR)));
}

// Copies by byte count, so embedded NULs and an odd last byte survive. Null comes back for a null
// source as well as for a failed allocation.
BSTR DuplicateBstr(BSTR bstr) noexcept {
    if (bstr == nullptr) {
        return nullptr;
    }
    const std::uint32_t cb = ByteLengthOf(bstr);
    BSTR bstrCopy = AllocateBstrBytes(cb);
    if (bstrCopy != nullptr) {
        std::memcpy(bstrCopy, bstr, cb);
    }
    return bstrCopy;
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
        std::memcpy(bstr, pch, cch * sizeof(OLECHAR));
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
    // Checked while still a size_t, as the cast below could shorten a huge length.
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
        std::memcpy(bstr, psz, cb);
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
    // Copied before the old string is freed, since psz may point into it; on failure *pbstr keeps
    // its old string.
    BSTR bstrNew = SysAllocString(psz);
    return bstrNew == nullptr ? FALSE : Replace(pbstr, bstrNew);
}

// A null pch gives cch zeroed units here, not a null string.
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
    automation::detail::FreeBlock(automation::detail::BlockKind::kString, automation::detail::BlockOf(bstrString));
}

UINT SysStringLen(BSTR pbstr) noexcept {
    if (pbstr == nullptr) {
        return 0;
    }
    // An odd last byte is not counted: 5 bytes are 2 units.
    return automation::detail::ByteLengthOf(pbstr) / sizeof(OLECHAR);
}

UINT SysStringByteLen(BSTR bstr) noexcept {
    if (bstr == nullptr) {
        return 0;
    }
    return automation::detail::ByteLengthOf(bstr);
}
