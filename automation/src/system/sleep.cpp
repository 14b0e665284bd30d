// SPDX-License-Identifier: MIT
// Sleep, and the hook a program may set to stand in for its wait (a test
// that must not pause, say).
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
