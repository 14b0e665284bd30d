// SPDX-License-Identifier: MIT
// status.hpp compiles alone, first in its translation unit.
#include "automation/status.hpp"

namespace alone {
void RaiseOnFailure(HRESULT hr) { automation::throw_if_failed(hr); }
}  // namespace alone
