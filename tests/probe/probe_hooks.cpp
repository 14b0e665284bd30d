// SPDX-License-Identifier: MIT
// Linked into profile-demo-probe, a test build of the very same program.
// Before main runs it arms the layer's instruments from the environment:
//   PROFILE_DEMO_PROBE_FAIL_AT=k   makes the k-th allocation of the run fail.
// It reports on stderr, in lines starting "probe: ", what is alive when
// Sleep is called and when the process exits, how many allocations the run
// made and whether the injected failure happened. It skips the ten-second
// wait.
#include <cstdio>
#include <cstdlib>

#include "automation/testing.h"

namespace {

void ReportLive(const char* pszWhen) {
    const automation::testing::LiveCounts live = automation::testing::Live();
    std::fprintf(stderr, "probe: %s with %lld arrays, %lld strings, %lld buffers alive\n", pszWhen,
                 static_cast<long long>(live.arrays), static_cast<long long>(live.strings),
                 static_cast<long long>(live.buffers));
}

BOOL OnSleep(DWORD dwMilliseconds) {
    char szWhen[48];
    std::snprintf(szWhen, sizeof szWhen, "Sleep(%u)", static_cast<unsigned>(dwMilliseconds));
    ReportLive(szWhen);
    return 0;
}

bool g_fFailureArmed = false;

void OnExit() {
    ReportLive("exit");
    const char* pszFailure = !g_fFailureArmed                        ? "no failure injected"
                             : automation::testing::FailurePending() ? "the injected failure never came"
                                                                     : "the injected failure happened";
    std::fprintf(stderr, "probe: %llu allocations; %s\n",
                 static_cast<unsigned long long>(automation::testing::AllocationsSoFar()), pszFailure);
}

struct ProbeSetup {
    ProbeSetup() {
        AutomationSetSleepHook(OnSleep);
        std::atexit(OnExit);
        if (const char* pszFailAt = std::getenv("PROFILE_DEMO_PROBE_FAIL_AT")) {
            automation::testing::FailAllocation(std::strtoull(pszFailAt, nullptr, 10));
            g_fFailureArmed = true;
        }
    }
};

const ProbeSetup g_probeSetup;

}  // namespace
