// What the layer knows of each value type: its size in a variant or an
// array element, and the feature flags of an array of it.
#pragma once

#include <cstddef>

#include "automation/oleauto.h"

namespace automation::detail {

// The size of a value of type vt (VT_BSTR: the pointer; VT_DECIMAL: 16), or
// 0 when vt is not a value type the layer holds.
std::size_t ValueTypeSize(VARTYPE vt) noexcept;

// The size of an array element of type vt (the value types and
// VT_VARIANT), or 0 when arrays of vt are refused.
std::size_t ElementTypeSize(VARTYPE vt) noexcept;

// The feature flags an array of element type vt is created with.
USHORT FeaturesOfElementType(VARTYPE vt) noexcept;

}  // namespace automation::detail
