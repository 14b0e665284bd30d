// The system room: the kernel's wait, Sleep, over the monotonic clock. It
// stands at the bottom of the layer and uses nothing of the other rooms,
// only the flat header.
//
// Sleep as it ships. The instrumented build replaces this file with
// testing/sleep.cpp, which lets a test hook the call.
#include "automation/automation.h"
#include "system/monotonic_wait.h"

void Sleep(DWORD dwMilliseconds) noexcept { automation::detail::WaitMilliseconds(dwMilliseconds); }
