// SPDX-License-Identifier: MIT
// Runs a program as a child process and collects what it wrote and when.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// kBrokenPipe: a pipe whose reader has gone before the program starts.
// kRegularFile: a new, empty file of its own, read back into RunResult::out
// once the program has ended.
enum class StdoutTarget { kPipe, kDevFull, kClosed, kBrokenPipe, kRegularFile };

struct RunOptions {
    std::vector<std::string> args;
    std::vector<std::string> extraEnvironment;  // "NAME=value" entries
    StdoutTarget stdoutTarget = StdoutTarget::kPipe;
    // The child's limit on the size of files it writes (RLIMIT_FSIZE), in
    // bytes. With one, SIGXFSZ takes its default action in the child and no
    // core file is written, so that a write past the limit ends it as the
    // system's convention has it.
    std::optional<std::uint64_t> fileSizeLimit;
};

struct RunResult {
    bool fExited = false;  // false: ended by a signal
    int exitStatus = -1;
    int signal = 0;
    std::string out;
    std::string err;
    std::chrono::duration<double> lastOutputAt{};  // since the start, of the last stdout byte through a pipe
    std::chrono::duration<double> lifetime{};      // from the start to the exit
};

RunResult RunProgram(const std::string& path, const RunOptions& options);

// The lines of text, each with its "\n", that do not start with prefix.
std::string LinesWithout(const std::string& text, const std::string& prefix);

}  // namespace testsupport
