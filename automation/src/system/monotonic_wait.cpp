// SPDX-License-Identifier: MIT
// The monotonic wait, to an absolute deadline taken once at the start.
#include "system/monotonic_wait.h"

#include <cerrno>
#include <ctime>

namespace automation::detail {
namespace {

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

void WaitMilliseconds(DWORD dwMilliseconds) noexcept {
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

}  // namespace automation::detail
