// SPDX-License-Identifier: MIT
// The wait under Sleep: on the monotonic clock, so that setting the time of
// day neither shortens nor lengthens it.
#pragma once

#include "automation/automation.h"

namespace automation::detail {

// Returns once at least dwMilliseconds have passed on the monotonic clock.
void WaitMilliseconds(DWORD dwMilliseconds) noexcept;

}  // namespace automation::detail
