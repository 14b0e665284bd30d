// SPDX-License-Identifier: MIT
// The strings room's concatenation, VarBstrCat: the bytes of one string
// after the other's, in a string made as every other is (bstr_alloc.h).
#include <cstdint>
#include <cstring>

#include "automation/automation.h"
#include "strings/bstr_alloc.h"
#include "strings/bstr_layout.h"

HRESULT VarBstrCat(BSTR bstrLeft, BSTR bstrRight, LPBSTR pbstrResult) noexcept {
    if (pbstrResult == nullptr) {
        return E_INVALIDARG;
    }
    const UINT cbLeft = SysStringByteLen(bstrLeft);
    const UINT cbRight = SysStringByteLen(bstrRight);
    const std::uint64_t cb = std::uint64_t{cbLeft} + cbRight;
    if (cb > automation::detail::kMaxBstrBytes) {
        return E_OUTOFMEMORY;
    }
    BSTR bstr = automation::detail::AllocateBstrBytes(static_cast<UINT>(cb));
    if (bstr == nullptr) {
        return E_OUTOFMEMORY;
    }
    auto* pb = reinterpret_cast<std::byte*>(bstr);
    if (cbLeft != 0) {
        std::memcpy(pb, bstrLeft, cbLeft);
    }
    if (cbRight != 0) {
        std::memcpy(pb + cbLeft, bstrRight, cbRight);
    }
    *pbstrResult = bstr;
    return S_OK;
}
