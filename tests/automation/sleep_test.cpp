// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <chrono>

#include "automation/automation.h"
#include "table_cases.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(Sleep, ReturnsOnceTheTimeHasPassed) {
    for (DWORD ms : {0U, 1U, 150U, 1100U}) {
        SCOPED_TRACE(testsupport::StepName("milliseconds", ms));
        const auto start = Clock::now();
        Sleep(ms);
        const auto elapsed = Clock::now() - start;
        EXPECT_GE(elapsed, std::chrono::milliseconds(ms));
        EXPECT_LT(elapsed, std::chrono::milliseconds(ms) + std::chrono::seconds(2));
    }
}

// Hooks here are lambdas without captures, so a global carries the argument out. The two tests
// that use it pass different values, 10000 and 50, so one left over from the other cannot satisfy
// either.
DWORD g_dwSeen = 0;

TEST(Sleep, AHookSeesTheArgumentAndCanSkipTheWait) {
    AutomationSetSleepHook([](DWORD ms) -> BOOL {
        g_dwSeen = ms;
        // Returning zero skips the wait, so a ten-second request must finish in under five.
        return 0;
    });
    const auto start = Clock::now();
    Sleep(10000);
    const auto elapsed = Clock::now() - start;
    // Cleared before the checks, so the hook does not stay installed for whatever calls Sleep
    // next.
    AutomationSetSleepHook(nullptr);
    EXPECT_EQ(g_dwSeen, 10000U);
    EXPECT_LT(elapsed, std::chrono::seconds(5));
}

TEST(Sleep, AHookThatAgreesLetsTheWaitHappen) {
    AutomationSetSleepHook([](DWORD ms) -> BOOL {
        g_dwSeen = ms;
        return 1;
    });
    const auto start = Clock::now();
    Sleep(50);
    const auto elapsed = Clock::now() - start;
    AutomationSetSleepHook(nullptr);
    EXPECT_EQ(g_dwSeen, 50U);
    EXPECT_GE(elapsed, std::chrono::milliseconds(50));
}

}  // namespace
