#include <cstring>
#include <string>

#include "automation/oleauto.h"
#include "bstr_layout.h"
#include "layer_heap.h"

namespace automation::detail {
namespace {

std::byte* BlockOf(BSTR bstr) noexcept { return reinterpret_cast<std::byte*>(bstr) - kBstrPrefixBytes; }

std::uint32_t ByteLengthOf(BSTR bstr) noexcept {
    std::uint32_t cb = 0;
    std::memcpy(&cb, BlockOf(bstr), sizeof cb);
    return cb;
}

}  // namespace

BSTR AllocateBstr(UINT cch) noexcept {
    if (cch > kMaxBstrLength) {
        return nullptr;
    }
    const auto cbText = static_cast<std::uint32_t>(cch * sizeof(OLECHAR));
    void* pvBlock = AllocateBlock(BlockKind::kString, kBstrPrefixBytes + cbText + sizeof(OLECHAR));
    if (pvBlock == nullptr) {
        return nullptr;
    }
    auto* pbBlock = static_cast<std::byte*>(pvBlock);
    std::memcpy(pbBlock, &cbText, sizeof cbText);
    auto* bstr = reinterpret_cast<BSTR>(pbBlock + kBstrPrefixBytes);
    bstr[cch] = u'\0';
    return bstr;
}

}  // namespace automation::detail

using automation::detail::AllocateBstr;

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
    if (cch > automation::detail::kMaxBstrLength) {
        return nullptr;
    }
    return SysAllocStringLen(psz, static_cast<UINT>(cch));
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
    return automation::detail::ByteLengthOf(pbstr) / sizeof(OLECHAR);
}
