#include "process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

void ThrowIf(bool fFailed, const char* what) {
    if (fFailed) {
        throw std::system_error(errno, std::generic_category(), what);
    }
}

class Pipe {
public:
    Pipe() { ThrowIf(pipe2(m_fds.data(), O_CLOEXEC) != 0, "pipe2"); }
    Pipe(const Pipe&) = delete;
    Pipe(Pipe&&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    Pipe& operator=(Pipe&&) = delete;
    ~Pipe() {
        CloseRead();
        CloseWrite();
    }
    int Read() const { return m_fds[0]; }
    int Write() const { return m_fds[1]; }
    void CloseRead() { Close(m_fds[0]); }
    void CloseWrite() { Close(m_fds[1]); }

private:
    static void Close(int& fd) {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
    std::array<int, 2> m_fds{-1, -1};
};

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&m_actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions(SpawnActions&&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    SpawnActions& operator=(SpawnActions&&) = delete;
    ~SpawnActions() { posix_spawn_file_actions_destroy(&m_actions); }
    posix_spawn_file_actions_t* Get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions{};
};

std::vector<char*> PointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (std::string& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

RunResult RunProgram(const std::string& path, const RunOptions& options) {
    Pipe outPipe;
    Pipe errPipe;
    Pipe readerlessPipe;
    readerlessPipe.CloseRead();
    SpawnActions actions;
    switch (options.stdoutTarget) {
        case StdoutTarget::kPipe:
            posix_spawn_file_actions_adddup2(actions.Get(), outPipe.Write(), STDOUT_FILENO);
            break;
        case StdoutTarget::kDevFull:
            posix_spawn_file_actions_addopen(actions.Get(), STDOUT_FILENO, "/dev/full", O_WRONLY, 0);
            break;
        case StdoutTarget::kClosed:
            posix_spawn_file_actions_addclose(actions.Get(), STDOUT_FILENO);
            break;
        case StdoutTarget::kBrokenPipe:
            posix_spawn_file_actions_adddup2(actions.Get(), readerlessPipe.Write(), STDOUT_FILENO);
            break;
    }
    posix_spawn_file_actions_adddup2(actions.Get(), errPipe.Write(), STDERR_FILENO);

    std::vector<std::string> argv{path};
    argv.insert(argv.end(), options.args.begin(), options.args.end());
    std::vector<std::string> envp;
    for (char** pp = environ; *pp != nullptr; ++pp) {
        envp.emplace_back(*pp);
    }
    envp.insert(envp.end(), options.extraEnvironment.begin(), options.extraEnvironment.end());
    std::vector<char*> argvPointers = PointersTo(argv);
    std::vector<char*> envpPointers = PointersTo(envp);

    const Clock::time_point start = Clock::now();
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, path.c_str(), actions.Get(), nullptr, argvPointers.data(), envpPointers.data());
    if (rc != 0) {
        throw std::system_error(rc, std::generic_category(), "posix_spawn " + path);
    }
    outPipe.CloseWrite();
    errPipe.CloseWrite();
    readerlessPipe.CloseWrite();

    RunResult result;
    std::array<pollfd, 2> fds{{{outPipe.Read(), POLLIN, 0}, {errPipe.Read(), POLLIN, 0}}};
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
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        ThrowIf(errno != EINTR, "waitpid");
    }
    result.lifetime = Clock::now() - start;
    result.fExited = WIFEXITED(status);
    result.exitStatus = result.fExited ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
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
