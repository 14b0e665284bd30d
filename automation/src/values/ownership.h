// Variant copying and releasing, shared by the variant calls and the
// safe-array elements.
#pragma once

#include "automation/automation.h"
#include "values/element_types.h"

namespace automation::detail {

// Makes *pDest a copy of src (a string copied anew, an array deeply, a
// reference as it is), overwriting *pDest as it stands. DISP_E_BADVARTYPE
// or E_OUTOFMEMORY leave *pDest as it was.
HRESULT CopyVariant(VARIANT* pDest, const VARIANT& src) noexcept;

// Whether the variant owns an array, which the layer copies and frees with
// it: one the layer made, as the caller gave it over to the variant.
inline bool OwnsAnArray(const VARIANT& var) noexcept {
    return (var.vt & (VT_ARRAY | VT_BYREF)) == VT_ARRAY && var.parray != nullptr && IsKnownVariantType(var.vt);
}

// Whether SafeArrayDestroy may run on psa: DISP_E_ARRAYISLOCKED when it, or
// an array held in one of its variants, is locked. Takes the same stack
// however deep arrays are nested in variants.
HRESULT CheckArrayReleasable(const SAFEARRAY& sa) noexcept;

// Destroys an array the layer made, with every array nested in its
// variants, once CheckArrayReleasable has passed; null does nothing. Takes
// the same stack however deep the nesting.
void DestroyArrayTree(SAFEARRAY* psa) noexcept;

// Whether ReleaseVariant may run: DISP_E_ARRAYISLOCKED when the variant
// owns an array that is locked or holds one that is. Unknown tags pass:
// there is nothing the layer could free for them. Inline, as it runs over
// every element of an array being destroyed: for all but variants owning
// arrays it is one test of the tag.
inline HRESULT CheckVariantReleasable(const VARIANT& var) noexcept {
    return OwnsAnArray(var) ? CheckArrayReleasable(*var.parray) : S_OK;
}

// Frees the string the variant owns and gives the array it owns, or null,
// for the caller to free; leaves the variant's bytes as they are. Call only
// after CheckVariantReleasable has passed.
inline SAFEARRAY* DropVariantButItsArray(const VARIANT& var) noexcept {
    if (var.vt == VT_BSTR) {
        SysFreeString(var.bstrVal);
        return nullptr;
    }
    return OwnsAnArray(var) ? var.parray : nullptr;
}

// Frees what the variant owns and leaves its bytes as they are, for a
// variant about to be overwritten or freed. The same precondition.
inline void DropVariant(const VARIANT& var) noexcept { DestroyArrayTree(DropVariantButItsArray(var)); }

// Frees what the variant owns and leaves it empty. The same precondition.
inline void ReleaseVariant(VARIANT& var) noexcept {
    DropVariant(var);
    VariantInit(&var);
}

}  // namespace automation::detail
