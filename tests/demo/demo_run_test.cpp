// SPDX-License-Identifier: MIT
// The built program, end to end, as a user runs it.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "process_runner.h"
#include "profile_lines.h"
#include "table_cases.h"

namespace {

using namespace std::chrono_literals;
using testsupport::CaseName;
using testsupport::FirstProfileLines;
using testsupport::kProfileHeaderLines;
using testsupport::kProfileLines;
using testsupport::LinesWithout;
using testsupport::PrintTo;
using testsupport::ProfileHeader;
using testsupport::ProfileLines;
using testsupport::ProfileReport;
using testsupport::RunOptions;
using testsupport::RunProgram;
using testsupport::RunResult;
using testsupport::StdoutTarget;

// Runs two built programs as child processes and judges them from outside, by exit status or
// signal, standard output, standard error and timing. The first program is run under varied
// arguments and output targets. The second also reports on standard error how many allocations it
// made and what was still alive at the sleep and at exit, and an environment variable tells it
// which allocation to fail. The tests share the small helpers that build run options and pick
// lines out of that error text. The fault table and the sweep both rest on a full probe run making
// 33 allocations, so a change to the programs' allocations has to be carried into both.
const std::string kDemoPath = PROFILE_DEMO_PATH;
const std::string kProbePath = PROFILE_DEMO_PROBE_PATH;

// The closing newline is part of the text, so a search for it matches the whole line and not just
// its beginning.
const std::string kProbeNothingAliveAtSleep = "probe: Sleep(10000) with 0 arrays, 0 strings, 0 buffers alive\n";
const std::string kProbeNothingAliveAtExit = "probe: exit with 0 arrays, 0 strings, 0 buffers alive\n";
// This is the tail of a line, so it is looked for with a plain find; HasLine would miss it, since
// it wants its text at the start of a line.
const std::string kProbeFailureHappened = "; the injected failure happened\n";

RunOptions StdoutTo(StdoutTarget target) {
    RunOptions options;
    options.stdoutTarget = target;
    return options;
}

// Only the start is tied to a line boundary: the text's beginning or just after a newline. The
// caller decides whether the end is tied too, by ending the wanted text with a newline.
bool HasLine(const std::string& text, const std::string& line) {
    return text.starts_with(line) || text.find("\n" + line) != std::string::npos;
}

// The number in the probe's "probe: N allocations; ..." line.
std::uint64_t AllocationsOfRun(const std::string& err) {
    const std::string marker = "probe: ";
    // Other lines may carry the same marker, so each occurrence is tried until one is followed by
    // the count.
    for (std::string::size_type at = err.find(marker); at != std::string::npos; at = err.find(marker, at + 1)) {
        const std::string::size_type end = err.find(" allocations;", at);
        // A newline before the word means that the count belongs to a later line, and this
        // occurrence is passed over. If no newline follows at all, find gives npos, the largest
        // value, so an unterminated last line still counts.
        if (end != std::string::npos && err.find('\n', at) > end) {
            // For "probe: 33 allocations;" at position 0, the marker takes 7 characters and end is
            // 9, so two characters from position 7 are read: "33". Text there that does not begin
            // with a number makes stoull throw.
            return std::stoull(err.substr(at + marker.size(), end - at - marker.size()));
        }
    }
    // Zero stands for no count line found; the callers compare with 33, so it fails their checks.
    return 0;
}

struct Arguments {
    const char* name;
    std::vector<std::string> args;
};

// The kernel's limit on one argument's length is 128 KiB, NUL included.
constexpr std::size_t kLongestArgument = 128 * 1024 - 1;

class DemoRun : public ::testing::TestWithParam<Arguments> {};

TEST_P(DemoRun, ReportsThenPausesTenSecondsAndExitsZeroWhateverItsArguments) {
    RunOptions options;
    options.args = GetParam().args;
    const RunResult result = RunProgram(kDemoPath, options);
    ASSERT_TRUE(result.fExited) << "signal " << result.signal;
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, ProfileReport());
    EXPECT_EQ(result.err, "");
    // Output held back until exit would arrive only after the pause and break this limit.
    EXPECT_LT(result.lastOutputAt, 3s) << "the report is complete well before the pause ends";
    EXPECT_GE(result.lifetime, 10s);
    EXPECT_LT(result.lifetime, 20s);
    // Together with the limit above this places the pause after the last output: output ending at
    // 0.1 s and a life of 10.1 s leave 10 s between them, with one second of slack allowed.
    EXPECT_GE(result.lifetime - result.lastOutputAt, 9s) << "the pause follows the report";
}

std::vector<std::string> ManyArguments(std::size_t count, std::size_t length) {
    std::vector<std::string> args;
    for (std::size_t i = 0; i < count; ++i) {
        // Builds a string of one repeated letter; the letters start again after 26, so arguments 0
        // and 26 are both all 'a'.
        args.emplace_back(length, static_cast<char>('a' + i % 26));
    }
    return args;
}

// The longest argument is 131071 bytes, 131072 with its NUL, exactly the limit; eight of them make
// 1048576 bytes. The few short ones include an empty string and printf conversions, which would
// show if an argument were ever used as a format. The last case holds bytes that are not valid
// UTF-8, such as a lone lead byte and an encoded surrogate.
INSTANTIATE_TEST_SUITE_P(Table, DemoRun,
                         ::testing::Values(Arguments{"None", {}},
                                           Arguments{"AFew", {"--help", "", "-v", "SafeArray psa", "%s%n"}},
                                           Arguments{"AThousand", ManyArguments(1000, 8)},
                                           Arguments{"TheLongestOne", ManyArguments(1, kLongestArgument)},
                                           Arguments{"AMebibyteInAll", ManyArguments(8, kLongestArgument)},
                                           Arguments{"NotUtf8", {"\xFF\xFE", "\xC3", "\xED\xA0\x80", "caf\xE9"}}),
                         CaseName{});

TEST(DemoRun, AFullOutputDeviceEndsWithStatusOneAfterTheWholeSequence) {
    const RunResult result = RunProgram(kDemoPath, StdoutTo(StdoutTarget::kDevFull));
    ASSERT_TRUE(result.fExited);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "profile-demo: cannot write the report to standard output\n");
    // A failed write must not cut the run short: the status of 1 comes only after the full pause.
    EXPECT_GE(result.lifetime, 10s) << "the pause still happens";
}

TEST(DemoRun, APipeWhoseReaderHasGoneEndsItPromptly) {
    const RunResult result = RunProgram(kDemoPath, StdoutTo(StdoutTarget::kBrokenPipe));
    // Both endings are accepted because a child inherits an ignored SIGPIPE: then the write fails
    // with an error and the program exits by itself, perhaps after its pause. With the default
    // action the signal ends it at the write, hence the tighter limit in the other branch.
    if (result.fExited) {
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.err, "profile-demo: cannot write the report to standard output\n");
    } else {
        EXPECT_EQ(result.signal, SIGPIPE) << "ended the usual way for a broken pipe";
        EXPECT_LT(result.lifetime, 5s);
    }
    EXPECT_LT(result.lifetime, 20s);
}

// Like the broken pipe, the system's convention for a file that may grow no
// further: the write past the limit raises SIGXFSZ, whose default action
// ends the program there, long before its pause would have ended.
struct SizeLimit {
    const char* name;
    // In bytes; it serves both as the limit set on the child and as the length of the report's
    // beginning expected in the file.
    std::uint64_t cbLimit;
};

class StdoutFileSizeLimit : public ::testing::TestWithParam<SizeLimit> {};

TEST_P(StdoutFileSizeLimit, EndsTheRunBySigxfszAtTheLimitWithNothingOnStderr) {
    RunOptions options = StdoutTo(StdoutTarget::kRegularFile);
    options.fileSizeLimit = GetParam().cbLimit;
    const RunResult result = RunProgram(kDemoPath, options);
    ASSERT_FALSE(result.fExited) << "exited with status " << result.exitStatus;
    EXPECT_EQ(result.signal, SIGXFSZ);
    EXPECT_EQ(result.err, "");
    // A write that crosses the limit is cut short there, and the signal comes with the next
    // attempt. With a limit of 10 the first ten bytes stay in the file; with 0 the expected text
    // is empty.
    EXPECT_EQ(result.out, ProfileReport().substr(0, GetParam().cbLimit)) << "the file holds what fitted";
    EXPECT_LT(result.lifetime, 5s);
}

INSTANTIATE_TEST_SUITE_P(Table, StdoutFileSizeLimit,
                         ::testing::Values(SizeLimit{"NoByte", 0}, SizeLimit{"PartOfTheFirstLine", 10}), CaseName{});

TEST(ProbeRun, DestroysEverythingBeforeSleepIsCalled) {
    const RunResult result = RunProgram(kProbePath, {});
    ASSERT_TRUE(result.fExited);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, ProfileReport());
    // The exact comparison also fixes the order, sleep before exit, and allows no other line. A
    // changed count would leave its own line in and fail here too.
    EXPECT_EQ(LinesWithout(result.err, "probe: 33 allocations"), kProbeNothingAliveAtSleep + kProbeNothingAliveAtExit);
    // One for the array, 16 to build four rows and 16 to report them make 33.
    EXPECT_EQ(AllocationsOfRun(result.err), 33U);
}

struct InjectedFault {
    const char* name;
    // Counts allocations from 1; 0 injects none, and the standard output target is then the fault.
    int failAt;
    StdoutTarget stdoutTarget;
    int exitStatus;
    std::string out;
    // What standard error holds besides the probe's own lines; empty when the program has nothing
    // to complain of.
    std::string message;
    // Output failures still reach the sleep, while an error that ends the program early does not.
    bool fSleeps;
};

class ProbeFault : public ::testing::TestWithParam<InjectedFault> {};

TEST_P(ProbeFault, EndsAsDefinedWithNothingLeftAlive) {
    const InjectedFault& fault = GetParam();
    RunOptions options;
    options.stdoutTarget = fault.stdoutTarget;
    if (fault.failAt != 0) {
        options.extraEnvironment.push_back("PROFILE_DEMO_PROBE_FAIL_AT=" + std::to_string(fault.failAt));
    }
    const RunResult result = RunProgram(kProbePath, options);
    ASSERT_TRUE(result.fExited) << "signal " << result.signal;
    EXPECT_EQ(result.exitStatus, fault.exitStatus);
    // Neighbouring allocations can end very differently: failing 18 costs one cell, whose line is
    // replaced while the remaining rows follow with status 0, but failing 19 stops the report
    // right after its header.
    EXPECT_EQ(result.out, fault.out);
    EXPECT_EQ(LinesWithout(result.err, "probe: "), fault.message) << "one line on stderr";
    // Compared both ways: a run that should end early must not have reached the sleep.
    EXPECT_EQ(HasLine(result.err, kProbeNothingAliveAtSleep), fault.fSleeps);
    EXPECT_TRUE(HasLine(result.err, kProbeNothingAliveAtExit)) << result.err;
    if (fault.failAt != 0) {
        // Without this, a case could pass although its allocation was never reached.
        EXPECT_NE(result.err.find(kProbeFailureHappened), std::string::npos) << result.err;
    }
}

// The run's allocations: 1 the array; 2-17 the builder's holders and the
// stored copies, four per row; 18-33 the report, four per row (the fetched
// copies and the holders' copies; the narrow copies live inside the holders).
INSTANTIATE_TEST_SUITE_P(
    Table, ProbeFault,
    ::testing::Values(InjectedFault{"ArrayCannotBeCreated", 1, StdoutTarget::kPipe, 1, "",
                                    "profile-demo: cannot create the profile array\n", false},
                      InjectedFault{"BuilderConversionFails", 2, StdoutTarget::kPipe, 1, "",
                                    "profile-demo: Automation error 0x8007000E\n", false},
                      InjectedFault{"StoreFails", 4, StdoutTarget::kPipe, 1, "",
                                    "profile-demo: Automation error 0x8007000E\n", false},
                      InjectedFault{"LastStoreFails", 17, StdoutTarget::kPipe, 1, "",
                                    "profile-demo: Automation error 0x8007000E\n", false},
                      InjectedFault{"ReportFetchFails", 18, StdoutTarget::kPipe, 0,
                                    ProfileHeader() +
                                        "0.) cell [0, 0] cannot be fetched: Automation error 0x8007000E\n" +
                                        ProfileLines(kProfileHeaderLines + 1, kProfileLines.size()),
                                    "", true},
                      InjectedFault{"ReportHolderCopyFails", 19, StdoutTarget::kPipe, 1, ProfileHeader(),
                                    "profile-demo: Automation error 0x8007000E\n", false},
                      InjectedFault{"LastReportHolderCopyFails", 33, StdoutTarget::kPipe, 1,
                                    FirstProfileLines(kProfileLines.size() - 1),
                                    "profile-demo: Automation error 0x8007000E\n", false},
                      InjectedFault{"OutputDeviceFull", 0, StdoutTarget::kDevFull, 1, "",
                                    "profile-demo: cannot write the report to standard output\n", true},
                      InjectedFault{"OutputClosed", 0, StdoutTarget::kClosed, 1, "",
                                    "profile-demo: cannot write the report to standard output\n", true}),
    CaseName{});

// Every allocation of a whole run, failed in turn: each ends as the program
// promises, with nothing left alive and no sanitizer report.
TEST(ProbeSweep, EveryAllocationOfTheRunEndsAsDefined) {
    const RunResult plain = RunProgram(kProbePath, {});
    const std::uint64_t cAllocations = AllocationsOfRun(plain.err);
    // The count bounds the loop below, so a wrong one would leave allocations untried.
    ASSERT_EQ(cAllocations, 33U) << plain.err;
    // Goes one past the count: failing number 34 must find no such allocation, which shows that
    // the sweep reached the end.
    for (std::uint64_t k = 1; k <= cAllocations + 1; ++k) {
        SCOPED_TRACE(testsupport::StepName("allocation", k, cAllocations));
        RunOptions options;
        options.extraEnvironment.push_back("PROFILE_DEMO_PROBE_FAIL_AT=" + std::to_string(k));
        const RunResult result = RunProgram(kProbePath, options);
        ASSERT_TRUE(result.fExited) << "signal " << result.signal;
        EXPECT_TRUE(HasLine(result.err, kProbeNothingAliveAtExit)) << result.err;
        const std::string messages = LinesWithout(result.err, "probe: ");
        if (k > cAllocations) {
            EXPECT_NE(result.err.find("the injected failure never came"), std::string::npos);
            EXPECT_EQ(result.exitStatus, 0);
            EXPECT_EQ(result.out, ProfileReport());
            continue;
        }
        EXPECT_NE(result.err.find(kProbeFailureHappened), std::string::npos) << result.err;
        // Status 0 despite a failed allocation is accepted only when the report itself names a
        // cell that could not be fetched and the run went on to its sleep.
        if (result.exitStatus == 0) {
            EXPECT_EQ(messages, "");
            EXPECT_NE(result.out.find("cannot be fetched: Automation error 0x8007000E\n"), std::string::npos)
                << result.out;
            EXPECT_TRUE(HasLine(result.err, kProbeNothingAliveAtSleep));
        } else {
            EXPECT_EQ(result.exitStatus, 1);
            EXPECT_TRUE(messages == "profile-demo: cannot create the profile array\n" ||
                        messages == "profile-demo: Automation error 0x8007000E\n")
                << messages;
            // An early end may truncate the report but not alter it; empty output, as when the
            // array cannot be created, passes as well.
            EXPECT_TRUE(ProfileReport().starts_with(result.out)) << "what was written is the report's beginning";
        }
    }
    RecordProperty("allocations_swept", static_cast<int>(cAllocations));
    std::printf("swept all %llu allocations of a whole run\n", static_cast<unsigned long long>(cAllocations));
}

}  // namespace
