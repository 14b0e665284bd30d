// Sleep in the instrumented build: a test's hook sees the call first and
// decides whether it waits.
#include <atomic>

#include "automation/automation.h"
#include "automation/testing.h"
#include "system/monotonic_wait.h"

namespace {

std::atomic<automation::testing::SleepHook> g_sleepHook{nullptr};

}  // namespace

void Sleep(DWORD dwMilliseconds) noexcept {
    const automation::testing::SleepHook hook = g_sleepHook.load(std::memory_order_relaxed);
    if (hook != nullptr && !hook(dwMilliseconds)) {
        return;
    }
    automation::detail::WaitMilliseconds(dwMilliseconds);
}

void automation::testing::SetSleepHook(SleepHook hook) noexcept { g_sleepHook.store(hook, std::memory_order_relaxed); }
