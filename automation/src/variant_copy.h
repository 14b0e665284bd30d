// Variant copying and releasing, shared by the variant calls and the
// safe-array elements.
#pragma once

#include "automation/oleauto.h"

namespace automation::detail {

// The tags the layer can copy and clear (see VARIANT in oleauto.h).
bool IsKnownVariantType(VARTYPE vt) noexcept;

// Makes *pDest a copy of src (a string copied anew, an array deeply, a
// reference as it is), overwriting *pDest as it stands. DISP_E_BADVARTYPE
// or E_OUTOFMEMORY leave *pDest as it was.
HRESULT CopyVariant(VARIANT* pDest, const VARIANT& src) noexcept;

// Whether ReleaseVariant may run: DISP_E_ARRAYISLOCKED when the variant
// owns an array that is locked or holds one that is. Unknown tags pass:
// there is nothing the layer could free for them.
HRESULT CheckVariantReleasable(const VARIANT& var) noexcept;

// Frees what the variant owns and leaves it empty. Call only after
// CheckVariantReleasable has passed.
void ReleaseVariant(VARIANT& var) noexcept;

// Whether SafeArrayDestroy may run on psa: DISP_E_ARRAYISLOCKED when it, or
// an array held in one of its variants, is locked.
HRESULT CheckArrayReleasable(const SAFEARRAY& sa) noexcept;

}  // namespace automation::detail
