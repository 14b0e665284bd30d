// Runs a program as a child process and collects what it wrote and when.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

// kBrokenPipe: a pipe whose reader has gone before the program starts.
enum class StdoutTarget { kPipe, kDevFull, kClosed, kBrokenPipe };

struct RunOptions {
    std::vector<std::string> args;
    std::vector<std::string> extraEnvironment;  // "NAME=value" entries
    StdoutTarget stdoutTarget = StdoutTarget::kPipe;
};

struct RunResult {
    bool fExited = false;  // false: ended by a signal
    int exitStatus = -1;
    int signal = 0;
    std::string out;
    std::string err;
    std::chrono::duration<double> lastOutputAt{};  // since the start, of the last stdout byte
    std::chrono::duration<double> lifetime{};      // from the start to the exit
};

RunResult RunProgram(const std::string& path, const RunOptions& options);

// The lines of text, each with its "\n", that do not start with prefix.
std::string LinesWithout(const std::string& text, const std::string& prefix);

}  // namespace testsupport
