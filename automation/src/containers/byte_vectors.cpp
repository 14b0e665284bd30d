// SPDX-License-Identifier: MIT
// Byte vectors: BstrFromVector and VectorFromBstr, a
// one-dimensional array of VT_UI1 and a string of the same bytes, made by
// the safe-array calls and the strings room (bstr_alloc.h).
#include <cstring>

#include "automation/automation.h"
#include "containers/element_kind.h"
#include "strings/bstr_alloc.h"
#include "strings/bstr_layout.h"

namespace {

using automation::detail::ElementKind;

// Whether the array holds bytes: its element type is VT_UI1, or, for a
// descriptor that names none (the caller filled it in), its elements are
// plain and one byte each.
bool HoldsBytes(SAFEARRAY* psa) noexcept {
    if (psa->cbElements != 1) {
        return false;
    }
    VARTYPE vt = VT_EMPTY;
    if (SUCCEEDED(SafeArrayGetVartype(psa, &vt))) {
        return vt == VT_UI1;
    }
    return automation::detail::KindOf(*psa) == ElementKind::kPlain;
}

}  // namespace

HRESULT BstrFromVector(SAFEARRAY* psa, BSTR* pbstr) noexcept {
    if (psa == nullptr || pbstr == nullptr || psa->cDims != 1 || !HoldsBytes(psa)) {
        return E_INVALIDARG;
    }
    const ULONG cb = psa->rgsabound[0].cElements;
    if (cb != 0 && psa->pvData == nullptr) {
        return E_UNEXPECTED;
    }
    if (cb > automation::detail::kMaxBstrBytes) {
        return E_OUTOFMEMORY;
    }
    BSTR bstr = automation::detail::AllocateBstrBytes(cb);
    if (bstr == nullptr) {
        return E_OUTOFMEMORY;
    }
    if (cb != 0) {
        std::memcpy(bstr, psa->pvData, cb);
    }
    *pbstr = bstr;
    return S_OK;
}

HRESULT VectorFromBstr(BSTR bstr, SAFEARRAY** ppsa) noexcept {
    if (ppsa == nullptr) {
        return E_INVALIDARG;
    }
    const UINT cb = SysStringByteLen(bstr);
    SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, cb);
    if (psa == nullptr) {
        return E_OUTOFMEMORY;
    }
    if (cb != 0) {
        std::memcpy(psa->pvData, bstr, cb);
    }
    *ppsa = psa;
    return S_OK;
}
