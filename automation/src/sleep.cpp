#include <atomic>
#include <cerrno>
#include <ctime>

#include "automation/automation_testing.h"
#include "automation/oleauto.h"

namespace {

std::atomic<automation::testing::SleepHook> g_sleepHook{nullptr};

constexpr long kNanosecondsPerMillisecond = 1'000'000;
constexpr long kNanosecondsPerSecond = 1'000'000'000;
constexpr DWORD kMillisecondsPerSecond = 1000;

// Waits until an absolute point on the monotonic clock, so that signals
// interrupting the wait neither shorten nor lengthen it.
void WaitUntil(const timespec& deadline) noexcept {
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

}  // namespace

void Sleep(DWORD dwMilliseconds) noexcept {
    const automation::testing::SleepHook hook = g_sleepHook.load(std::memory_order_relaxed);
    if (hook != nullptr && !hook(dwMilliseconds)) {
        return;
    }
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(dwMilliseconds / kMillisecondsPerSecond);
    deadline.tv_nsec += static_cast<long>(dwMilliseconds % kMillisecondsPerSecond) * kNanosecondsPerMillisecond;
    if (deadline.tv_nsec >= kNanosecondsPerSecond) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= kNanosecondsPerSecond;
    }
    WaitUntil(deadline);
}

void automation::testing::SetSleepHook(SleepHook hook) noexcept { g_sleepHook.store(hook, std::memory_order_relaxed); }
