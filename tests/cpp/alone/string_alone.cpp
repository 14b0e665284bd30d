// SPDX-License-Identifier: MIT
// string.hpp compiles alone, first in its translation unit.
#include "automation/string.hpp"

namespace alone {
std::size_t HashOf(const automation::String& text) { return std::hash<automation::String>{}(text); }
}  // namespace alone
