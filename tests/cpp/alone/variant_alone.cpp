// SPDX-License-Identifier: MIT
// variant.hpp compiles alone, first in its translation unit.
#include "automation/variant.hpp"

namespace alone {
double Twice(const automation::Variant& value) { return 2 * value.to<double>(); }
}  // namespace alone
