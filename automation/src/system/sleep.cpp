// SPDX-License-Identifier: MIT
// The system room: the kernel's wait, Sleep, over the monotonic clock, with
// the hook a program may set on it. It stands at the bottom of the layer and
// uses nothing of the other rooms, only the flat header.
#include <atomic>

#include "automation/automation.h"
#include "system/monotonic_wait.h"

namespace {

std::atomic<AUTOMATION_SLEEP_HOOK> g_hook{nullptr};

}  // namespace

void Sleep(DWORD dwMilliseconds) noexcept {
    const AUTOMATION_SLEEP_HOOK hook = g_hook.load(std::memory_order_relaxed);
    if (hook != nullptr && hook(dwMilliseconds) == 0) {
        return;
    }
    automation::detail::WaitMilliseconds(dwMilliseconds);
}

void AutomationSetSleepHook(AUTOMATION_SLEEP_HOOK pfnHook) noexcept {
    g_hook.store(pfnHook, std::memory_order_relaxed);
}
