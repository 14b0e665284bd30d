// SPDX-License-Identifier: MIT
// A fault on a freed short string, of the size the string cache holds, is
// still reported: the helper program makes one (see cached_string_faults.cpp)
// and must be stopped with a report. In AddressSanitizer builds (the asan
// leg) the cache steps aside and the report is the sanitizer's, also once a
// new string would have taken the freed one's block; in the others the layer
// itself stops a second free. The memcheck leg runs the same helper under
// valgrind (see tests/CMakeLists.txt).
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "process_runner.h"
#include "table_cases.h"

#if defined(__SANITIZE_ADDRESS__)
#define TEST_WITH_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEST_WITH_ASAN 1
#endif
#endif

namespace {

using testsupport::PrintTo;
using testsupport::RunOptions;
using testsupport::RunProgram;
using testsupport::RunResult;

const std::string kHelperPath = CACHED_STRING_FAULTS_PATH;

// Every case is about the cache: it needs a layer built with it.
class CachedString : public ::testing::Test {
protected:
    void SetUp() override {
        if (STRING_CACHE_BUILT == 0) {
            GTEST_SKIP() << "built with AUTOMATION_STRING_CACHE=OFF";
        }
    }
};

RunResult RunHelper(const std::string& fault) {
    RunOptions options;
    options.args = {fault};
    return RunProgram(kHelperPath, options);
}

#ifdef TEST_WITH_ASAN
constexpr int kCachedUnderThisBuild = 0;  // the cache steps aside for the sanitizer
#else
constexpr int kCachedUnderThisBuild = 1;
#endif

TEST_F(CachedString, NoFaultMeansNoReportAndTheCacheStepsAsideOnlyForTheSanitizer) {
    const RunResult result = RunHelper("none");
    ASSERT_TRUE(result.fExited) << result.err;
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "cached blocks: " + std::to_string(kCachedUnderThisBuild) + "\n");
}

#ifndef TEST_WITH_ASAN
// Without a sanitizer the layer itself stops a second free; with one, the
// sanitizer reports it first (SanitizerReport below).
TEST_F(CachedString, ASecondFreeStopsTheProgramWithoutAnySanitizer) {
    const RunResult result = RunHelper("double-free");
    EXPECT_EQ(result.err, "cached blocks: 1\nSysFreeString: a string freed twice\n");
    ASSERT_FALSE(result.fExited) << "exited with " << result.exitStatus;
    EXPECT_EQ(result.signal, SIGABRT);
}
#else
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// What the sanitizer says of each fault: the string is a block of its own,
// of exactly its 46 bytes (prefix, 20 units, NUL).
struct SanitizerCase {
    const char* name;
    const char* fault;     // the helper's argument
    const char* report;    // the kind of error
    const char* access;    // what was read or written
    const char* place;     // where, from the start of the 46-byte block
    const char* function;  // where the access was made
};

const SanitizerCase kSanitizerCases[] = {
    {"AReadAfterFree", "use-after-free", "heap-use-after-free", "READ of size 2", "10 bytes inside", "main"},
    {"ASecondFree", "double-free", "heap-use-after-free", "READ of size 4", "0 bytes inside", "FreeBstr"},
    {"AWritePastTheNul", "overflow", "heap-buffer-overflow", "WRITE of size 2", "0 bytes to the right", "main"},
    {"AReadAfterReuse", "read-after-reuse", "heap-use-after-free", "READ of size 2", "10 bytes inside", "main"},
    {"AWriteAfterReuse", "write-after-reuse", "heap-use-after-free", "WRITE of size 2", "10 bytes inside", "main"},
    {"AFreeAfterReuse", "free-after-reuse", "heap-use-after-free", "READ of size 4", "0 bytes inside", "FreeBstr"},
};

// AddressSanitizer builds only (the asan leg); valgrind's runs are CTest's
// memcheck.cached-string.*.
class SanitizerReport : public CachedString, public ::testing::WithParamInterface<SanitizerCase> {};

TEST_P(SanitizerReport, NamesTheFaultWhereItHappens) {
    const SanitizerCase& c = GetParam();
    const RunResult result = RunHelper(c.fault);
    EXPECT_FALSE(Contains(result.err, "cached blocks: 1")) << result.err;
    EXPECT_TRUE(Contains(result.err, std::string("ERROR: AddressSanitizer: ") + c.report)) << result.err;
    EXPECT_TRUE(Contains(result.err, c.access)) << result.err;
    EXPECT_TRUE(Contains(result.err, std::string("is located ") + c.place + " of 46-byte region")) << result.err;
    EXPECT_TRUE(Contains(result.err, std::string(" in ") + c.function + " ") ||
                Contains(result.err, std::string("::") + c.function + "("))
        << result.err;
    ASSERT_TRUE(result.fExited);
    EXPECT_NE(result.exitStatus, 0);
    for (const int unreported : {10, 11, 12, 13}) {
        EXPECT_NE(result.exitStatus, unreported) << "the access went through unreported";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SanitizerReport, ::testing::ValuesIn(kSanitizerCases), testsupport::CaseName{});
#endif  // TEST_WITH_ASAN

}  // namespace
