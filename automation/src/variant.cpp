/*
 * Copies and clears variants that are empty, a VT_I4 or a string, refusing other tags. A copy gets
 * a string of its own, which VariantClear later frees through ReleaseVariant.
 */
#include "automation/oleauto.h"
#include "variant_copy.h"

namespace automation::detail {

bool IsKnownVariantType(VARTYPE vt) noexcept { return vt == VT_EMPTY || vt == VT_I4 || vt == VT_BSTR; }

HRESULT CopyVariant(VARIANT* pDest, const VARIANT& src) noexcept {
    if (!IsKnownVariantType(src.vt)) {
        return DISP_E_BADVARTYPE;
    }
    VARIANT copy = src;
    if (src.vt == VT_BSTR && src.bstrVal != nullptr) {
        // Copying by the stored length keeps embedded nulls.
        copy.bstrVal = SysAllocStringLen(src.bstrVal, SysStringLen(src.bstrVal));
        if (copy.bstrVal == nullptr) {
            return E_OUTOFMEMORY;
        }
    }
    *pDest = copy;
    return S_OK;
}

void ReleaseVariant(VARIANT& var) noexcept {
    if (var.vt == VT_BSTR) {
        SysFreeString(var.bstrVal);
    }
    // Emptying the variant keeps a second clear from freeing the same string again.
    VariantInit(&var);
}

}  // namespace automation::detail

void VariantInit(VARIANTARG* pvarg) noexcept {
    if (pvarg == nullptr) {
        return;
    }
    *pvarg = VARIANT{};
    pvarg->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANTARG* pvarg) noexcept {
    if (pvarg == nullptr) {
        return E_INVALIDARG;
    }
    // Tested first, as ReleaseVariant would reset an unknown tag to empty without freeing
    // anything.
    if (!automation::detail::IsKnownVariantType(pvarg->vt)) {
        return DISP_E_BADVARTYPE;
    }
    automation::detail::ReleaseVariant(*pvarg);
    return S_OK;
}
