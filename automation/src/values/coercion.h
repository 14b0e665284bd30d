// Coercion: a variant's value as another value type, by the classic rules.
// One driver reads the source (through a reference), converts its value to
// the target's form and stores it; VariantChangeTypeEx and every typed
// conversion (VarI4FromStr and the rest) go through it.
#pragma once

#include "automation/automation.h"

namespace automation::detail {

// Converts *pSrc (read through VT_BYREF) into a new value of type vt in
// *pOut, which is overwritten and then owns what it holds (a new string);
// on failure *pOut is not written. wFlags: the VARIANT_* flags.
HRESULT Coerce(const VARIANT& src, VARTYPE vt, USHORT wFlags, VARIANT* pOut) noexcept;

// Whether the layer converts to and from vt.
bool IsCoercibleType(VARTYPE vt) noexcept;

}  // namespace automation::detail
