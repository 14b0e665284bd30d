// Sleep as it ships. The instrumented build replaces this file with
// testing/sleep.cpp, which lets a test hook the call.
#include "automation/automation.h"
#include "monotonic_wait.h"

void Sleep(DWORD dwMilliseconds) noexcept { automation::detail::WaitMilliseconds(dwMilliseconds); }
