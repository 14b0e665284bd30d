// Variant copying and releasing, shared by the variant calls and the
// safe-array elements.
#pragma once

#include "automation/oleauto.h"
#include "element_types.h"

namespace automation::detail {

// Makes *pDest a copy of src (a string copied anew, an array deeply, a
// reference as it is), overwriting *pDest as it stands. DISP_E_BADVARTYPE
// or E_OUTOFMEMORY leave *pDest as it was.
HRESULT CopyVariant(VARIANT* pDest, const VARIANT& src) noexcept;

// Frees what the variant owns and leaves it empty. Call only after
// CheckVariantReleasable has passed.
void ReleaseVariant(VARIANT& var) noexcept;

// Frees what the variant owns and leaves its bytes as they are, for a
// variant about to be overwritten or freed. The same precondition.
void DropVariant(const VARIANT& var) noexcept;

// Whether SafeArrayDestroy may run on psa: DISP_E_ARRAYISLOCKED when it, or
// an array held in one of its variants, is locked.
HRESULT CheckArrayReleasable(const SAFEARRAY& sa) noexcept;

// Whether ReleaseVariant may run: DISP_E_ARRAYISLOCKED when the variant
// owns an array that is locked or holds one that is. Unknown tags pass:
// there is nothing the layer could free for them. Inline, as it runs over
// every element of an array being destroyed: for all but variants owning
// arrays it is one test of the tag.
inline HRESULT CheckVariantReleasable(const VARIANT& var) noexcept {
    if ((var.vt & (VT_ARRAY | VT_BYREF)) != VT_ARRAY || var.parray == nullptr || !IsKnownVariantType(var.vt)) {
        return S_OK;
    }
    return CheckArrayReleasable(*var.parray);
}

}  // namespace automation::detail
