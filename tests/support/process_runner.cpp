// SPDX-License-Identifier: MIT
#include "process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

void ThrowIf(bool fFailed, const char* what) {
    if (fFailed) {
        throw std::system_error(errno, std::generic_category(), what);
    }
}

// An owned file descriptor; -1 when it owns none.
class Fd {
public:
    Fd() noexcept = default;
    explicit Fd(int fd) noexcept : m_fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        Fd taken(std::move(other));
        std::swap(m_fd, taken.m_fd);
        return *this;
    }
    ~Fd() { Close(); }

    int Get() const noexcept { return m_fd; }
    void Close() noexcept {
        if (m_fd >= 0) {
            close(m_fd);
            m_fd = -1;
        }
    }

private:
    int m_fd = -1;
};

// Both ends close on exec; the child gets an end only through dup2.
struct Pipe {
    Fd read;
    Fd write;
};

Pipe MakePipe() {
    std::array<int, 2> fds{-1, -1};
    ThrowIf(pipe2(fds.data(), O_CLOEXEC) != 0, "pipe2");
    return {Fd(fds[0]), Fd(fds[1])};
}

// A new empty file in TMPDIR (or /tmp), already unlinked, so it leaves
// nothing behind however the test ends.
Fd MakeAnonymousFile() {
    const char* pszDir = std::getenv("TMPDIR");
    std::string pathTemplate =
        std::string(pszDir != nullptr && *pszDir != '\0' ? pszDir : "/tmp") + "/profile-demo-stdout-XXXXXX";
    Fd file(mkostemp(pathTemplate.data(), O_CLOEXEC));
    ThrowIf(file.Get() < 0, "mkostemp");
    unlink(pathTemplate.c_str());
    return file;
}

std::string ReadWholeFile(int fd) {
    std::string text;
    std::array<char, 65536> buffer{};
    for (;;) {
        const ssize_t cb = pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(text.size()));
        if (cb < 0 && errno == EINTR) {
            continue;
        }
        ThrowIf(cb < 0, "pread");
        if (cb == 0) {
            return text;
        }
        text.append(buffer.data(), static_cast<std::size_t>(cb));
    }
}

std::vector<char*> PointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (std::string& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// The limits the child sets before exec, worked out beforehand.
struct ChildLimits {
    rlimit fileSize{};
    rlimit core{};
    sigset_t xfsz{};
};

ChildLimits MakeChildLimits(std::uint64_t cbFileSizeLimit) {
    ChildLimits limits;
    ThrowIf(getrlimit(RLIMIT_FSIZE, &limits.fileSize) != 0, "getrlimit");
    ThrowIf(getrlimit(RLIMIT_CORE, &limits.core) != 0, "getrlimit");
    limits.fileSize.rlim_cur = std::min<rlim_t>(cbFileSizeLimit, limits.fileSize.rlim_max);
    limits.core.rlim_cur = 0;
    sigemptyset(&limits.xfsz);
    sigaddset(&limits.xfsz, SIGXFSZ);
    return limits;
}

// Everything the child does between fork and exec. It runs in a copy of a
// process that may hold locks, so it makes system calls only: everything it
// uses was prepared before the fork.
struct ChildSetup {
    const char* path;
    char* const* argv;
    char* const* envp;
    int stdoutFd;  // -1: standard output closed
    int stderrFd;
    const ChildLimits* limits;  // null: the limits stay as they are
    int execErrorFd;            // receives errno if the child cannot exec
};

bool ApplyLimits(const ChildLimits& limits) {
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    return sigaction(SIGXFSZ, &defaultAction, nullptr) == 0 && sigprocmask(SIG_UNBLOCK, &limits.xfsz, nullptr) == 0 &&
           setrlimit(RLIMIT_CORE, &limits.core) == 0 && setrlimit(RLIMIT_FSIZE, &limits.fileSize) == 0;
}

[[noreturn]] void RunChild(const ChildSetup& setup) noexcept {
    bool fReady = true;
    if (setup.stdoutFd < 0) {
        close(STDOUT_FILENO);
    } else {
        fReady = dup2(setup.stdoutFd, STDOUT_FILENO) >= 0;
    }
    fReady = fReady && dup2(setup.stderrFd, STDERR_FILENO) >= 0;
    fReady = fReady && (setup.limits == nullptr || ApplyLimits(*setup.limits));
    if (fReady) {
        execve(setup.path, setup.argv, setup.envp);
    }
    const int err = errno;
    if (write(setup.execErrorFd, &err, sizeof err) < 0) {
        _exit(126);
    }
    _exit(127);
}

// The descriptors the child's standard output comes from; they stay open in
// the parent until the child has started.
struct StdoutSource {
    Fd owned;        // opened for the child: /dev/full, a pipe end, a file
    int fd = -1;     // what the child gets; -1 for a closed standard output
    Fd regularFile;  // kept to read back what the child wrote there
};

StdoutSource MakeStdoutSource(StdoutTarget target, const Pipe& outPipe) {
    StdoutSource source;
    switch (target) {
        case StdoutTarget::kPipe:
            source.fd = outPipe.write.Get();
            break;
        case StdoutTarget::kDevFull:
            source.owned = Fd(open("/dev/full", O_WRONLY | O_CLOEXEC));
            ThrowIf(source.owned.Get() < 0, "open /dev/full");
            source.fd = source.owned.Get();
            break;
        case StdoutTarget::kClosed:
            break;
        case StdoutTarget::kBrokenPipe:
            source.owned = MakePipe().write;  // the read end is closed with the temporary
            source.fd = source.owned.Get();
            break;
        case StdoutTarget::kRegularFile:
            source.regularFile = MakeAnonymousFile();
            source.fd = source.regularFile.Get();
            break;
    }
    return source;
}

pid_t StartChild(const ChildSetup& setup) {
    const pid_t pid = fork();
    ThrowIf(pid < 0, "fork");
    if (pid == 0) {
        RunChild(setup);
    }
    return pid;
}

int WaitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        ThrowIf(errno != EINTR, "waitpid");
    }
    return status;
}

// The errno the child sent because it could not exec, 0 once it has.
int ExecErrorOf(const Fd& execErrorRead) {
    int err = 0;
    ssize_t cb = -1;
    do {
        cb = read(execErrorRead.Get(), &err, sizeof err);
    } while (cb < 0 && errno == EINTR);
    return cb == static_cast<ssize_t>(sizeof err) ? err : 0;
}

// Reads the child's stdout and stderr pipes until both are at their end.
void Collect(const Pipe& outPipe, const Pipe& errPipe, Clock::time_point start, RunResult& result) {
    std::array<pollfd, 2> fds{{{outPipe.read.Get(), POLLIN, 0}, {errPipe.read.Get(), POLLIN, 0}}};
    std::array<std::string*, 2> sinks{&result.out, &result.err};
    int cOpen = 2;
    while (cOpen > 0) {
        if (poll(fds.data(), fds.size(), -1) < 0) {
            ThrowIf(errno != EINTR, "poll");
            continue;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            std::array<char, 65536> buffer{};
            const ssize_t cb = read(fds[i].fd, buffer.data(), buffer.size());
            if (cb > 0) {
                sinks[i]->append(buffer.data(), static_cast<std::size_t>(cb));
                if (i == 0) {
                    result.lastOutputAt = Clock::now() - start;
                }
            } else if (cb == 0 || errno != EINTR) {
                fds[i].fd = -1;
                --cOpen;
            }
        }
    }
}

}  // namespace

RunResult RunProgram(const std::string& path, const RunOptions& options) {
    Pipe outPipe = MakePipe();
    Pipe errPipe = MakePipe();
    Pipe execErrorPipe = MakePipe();
    StdoutSource stdoutSource = MakeStdoutSource(options.stdoutTarget, outPipe);
    std::optional<ChildLimits> limits;
    if (options.fileSizeLimit) {
        limits = MakeChildLimits(*options.fileSizeLimit);
    }

    std::vector<std::string> argv{path};
    argv.insert(argv.end(), options.args.begin(), options.args.end());
    std::vector<std::string> envp;
    for (char** pp = environ; *pp != nullptr; ++pp) {
        envp.emplace_back(*pp);
    }
    envp.insert(envp.end(), options.extraEnvironment.begin(), options.extraEnvironment.end());
    std::vector<char*> argvPointers = PointersTo(argv);
    std::vector<char*> envpPointers = PointersTo(envp);
    const ChildSetup setup{path.c_str(),        argvPointers.data(),         envpPointers.data(),      stdoutSource.fd,
                           errPipe.write.Get(), limits ? &*limits : nullptr, execErrorPipe.write.Get()};

    const Clock::time_point start = Clock::now();
    const pid_t pid = StartChild(setup);
    outPipe.write.Close();
    errPipe.write.Close();
    execErrorPipe.write.Close();
    stdoutSource.owned.Close();
    if (const int err = ExecErrorOf(execErrorPipe.read); err != 0) {
        WaitFor(pid);
        throw std::system_error(err, std::generic_category(), "execve " + path);
    }

    RunResult result;
    Collect(outPipe, errPipe, start, result);
    const int status = WaitFor(pid);
    result.lifetime = Clock::now() - start;
    result.fExited = WIFEXITED(status);
    result.exitStatus = result.fExited ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    if (options.stdoutTarget == StdoutTarget::kRegularFile) {
        result.out = ReadWholeFile(stdoutSource.regularFile.Get());
    }
    return result;
}

std::string LinesWithout(const std::string& text, const std::string& prefix) {
    std::string kept;
    std::string::size_type begin = 0;
    while (begin < text.size()) {
        std::string::size_type end = text.find('\n', begin);
        end = end == std::string::npos ? text.size() : end + 1;
        if (text.compare(begin, prefix.size(), prefix) != 0) {
            kept.append(text, begin, end - begin);
        }
        begin = end;
    }
    return kept;
}

}  // namespace testsupport
