// Variant copying shared by VariantClear and the safe-array cells.
#pragma once

#include "automation/oleauto.h"

namespace automation::detail {

// The tags the layer can copy and clear: VT_EMPTY, VT_I4 and VT_BSTR.
bool IsKnownVariantType(VARTYPE vt) noexcept;

// Makes *pDest a copy of src with a new copy of its string, overwriting
// *pDest as it stands. DISP_E_BADVARTYPE or E_OUTOFMEMORY leave *pDest as it was.
HRESULT CopyVariant(VARIANT* pDest, const VARIANT& src) noexcept;

// Frees what a variant of a known type owns and leaves it empty.
void ReleaseVariant(VARIANT& var) noexcept;

}  // namespace automation::detail
