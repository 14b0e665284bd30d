// SPDX-License-Identifier: MIT
// The library's version, compiled in from the header it was built with.
#include "automation/automation.h"

ULONG AutomationVersion() noexcept { return AUTOMATION_VERSION; }
