// A fault on a string the cache holds is still reported: the helper program
// makes one (see cached_string_faults.cpp) and must be stopped with a
// report. In AddressSanitizer builds (the asan leg) the report is the
// sanitizer's; in the others the layer itself stops a second free. The
// memcheck leg runs the same helper under valgrind (see tests/CMakeLists.txt).
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "process_runner.h"

#if defined(__SANITIZE_ADDRESS__)
#define TEST_WITH_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEST_WITH_ASAN 1
#endif
#endif

namespace {

using testsupport::RunOptions;
using testsupport::RunProgram;
using testsupport::RunResult;

const std::string kHelperPath = CACHED_STRING_FAULTS_PATH;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every case needs a helper whose string goes into the cache.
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

TEST_F(CachedString, NoFaultMeansNoReportAndTheStringWasCached) {
    const RunResult result = RunHelper("none");
    ASSERT_TRUE(result.fExited) << result.err;
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "cached blocks: 1\n");
}

TEST_F(CachedString, ASecondFreeStopsTheProgramWithoutAnySanitizer) {
#ifdef TEST_WITH_ASAN
    GTEST_SKIP() << "the sanitizer reports it first: see CachedStringFault";
#endif
    const RunResult result = RunHelper("double-free");
    EXPECT_EQ(result.err, "cached blocks: 1\nSysFreeString: a string freed twice\n");
    ASSERT_FALSE(result.fExited) << "exited with " << result.exitStatus;
    EXPECT_EQ(result.signal, SIGABRT);
}

class CachedStringFault : public CachedString {
protected:
    void SetUp() override {
        CachedString::SetUp();
#ifndef TEST_WITH_ASAN
        GTEST_SKIP() << "AddressSanitizer builds only (the asan leg); valgrind's runs are CTest's memcheck.*";
#endif
    }
};

TEST_F(CachedStringFault, AReadAfterFreeIsReportedWhereItHappens) {
    const RunResult result = RunHelper("use-after-free");
    EXPECT_TRUE(Contains(result.err, "cached blocks: 1\n")) << result.err;
    EXPECT_TRUE(Contains(result.err, "ERROR: AddressSanitizer: use-after-poison")) << result.err;
    EXPECT_TRUE(Contains(result.err, "READ of size 2")) << result.err;
    // Unit 3 of the text, in the 48-byte block of its size class.
    EXPECT_TRUE(Contains(result.err, "is located 10 bytes inside of 48-byte region")) << result.err;
    EXPECT_TRUE(Contains(result.err, " in main ")) << result.err;
    ASSERT_TRUE(result.fExited);
    EXPECT_NE(result.exitStatus, 0);
    EXPECT_NE(result.exitStatus, 10) << "the read went through unreported";
    EXPECT_NE(result.exitStatus, 11) << "the read went through unreported";
}

TEST_F(CachedStringFault, ASecondFreeIsReportedInSysFreeString) {
    const RunResult result = RunHelper("double-free");
    EXPECT_TRUE(Contains(result.err, "cached blocks: 1\n")) << result.err;
    EXPECT_TRUE(Contains(result.err, "ERROR: AddressSanitizer: use-after-poison")) << result.err;
    // The length prefix, read by the free (SysFreeString passes straight on
    // to FreeBstr, so its own frame may not show).
    EXPECT_TRUE(Contains(result.err, "READ of size 4")) << result.err;
    EXPECT_TRUE(Contains(result.err, "is located 0 bytes inside of 48-byte region")) << result.err;
    EXPECT_TRUE(Contains(result.err, " in automation::detail::FreeBstr")) << result.err;
    ASSERT_TRUE(result.fExited);
    EXPECT_NE(result.exitStatus, 0);
}

// The block has 48 bytes, so only the layer's poisoning of the 2 past the
// string's own 46 makes this a report (the sanitizer names it an overflow).
TEST_F(CachedStringFault, AWritePastTheNulWithinTheBlockIsReported) {
    const RunResult result = RunHelper("overflow");
    EXPECT_TRUE(Contains(result.err, "ERROR: AddressSanitizer: heap-buffer-overflow")) << result.err;
    EXPECT_TRUE(Contains(result.err, "WRITE of size 2")) << result.err;
    EXPECT_TRUE(Contains(result.err, "is located 46 bytes inside of 48-byte region")) << result.err;
    ASSERT_TRUE(result.fExited);
    EXPECT_NE(result.exitStatus, 0);
}

}  // namespace
