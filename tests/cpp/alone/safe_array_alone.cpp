// SPDX-License-Identifier: MIT
// safe_array.hpp compiles alone, first in its translation unit.
#include "automation/safe_array.hpp"

namespace alone {
std::size_t CellsOf(const automation::SafeArray<automation::Variant>& table) { return table.lock().size(); }
}  // namespace alone
