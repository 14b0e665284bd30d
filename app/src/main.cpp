// SPDX-License-Identifier: MIT
// profile-demo: builds a two-dimensional Automation safe array of variants,
// reports on it, releases it, and pauses ten seconds before it exits.

#include <cstdio>
#include <iostream>

#include "app/profile_array.h"
#include "automation/automation.h"
#include "automation/bstr_holder.h"
#include "report/array_report.h"

namespace {

constexpr DWORD kPauseMilliseconds = 10000;
constexpr int kExitFailure = 1;

int Fail(const char* pszWhy) {
    std::fprintf(stderr, "profile-demo: %s\n", pszWhy);
    return kExitFailure;
}

// The report, with the array destroyed even if a conversion fails in it.
void PrintThenDestroy(SAFEARRAY* psa) {
    try {
        PrintSafeArray(psa);
    } catch (...) {
        SafeArrayDestroy(psa);
        throw;
    }
    SafeArrayDestroy(psa);
}

int RunDemonstration() {
    SAFEARRAY* psa = BuildProfileArray();
    if (psa == nullptr) {
        return Fail("cannot create the profile array");
    }
    PrintThenDestroy(psa);
    const bool fReportWritten = static_cast<bool>(std::cout.flush());
    Sleep(kPauseMilliseconds);
    if (!fReportWritten) {
        return Fail("cannot write the report to standard output");
    }
    return 0;
}

}  // namespace

int main(int /*argc*/, char* /*argv*/[], char* /*envp*/[]) {
    try {
        return RunDemonstration();
    } catch (const _com_error& e) {
        return Fail(e.what());
    }
}
