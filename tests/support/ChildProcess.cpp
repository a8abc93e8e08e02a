/*
 * Runs a child with its standard input and output on pipes and reads its output against deadlines
 * without blocking. The constructor starts it, write and closeInput feed it, and readLine and
 * readAll pull output through fill into one shared buffer. wait and kill record the exit status
 * once, so later calls and the destructor reuse it, and run chains all of this for a whole
 * command.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace tandrel::testing {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments) {
    int in[2], out[2];
    // Close-on-exec keeps the parent's pipe ends out of the child; the dup2 actions give it its
    // own ends as descriptors 0 and 1, and standard error is inherited.
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // A failed spawn leaves pid_ at -1, so started() is false, yet the pipe ends below are still
    // kept and closed later.
    if (posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(in[0]);
    ::close(out[1]);
    // With the child's ends closed here, reads see end of file once the child's output closes, and
    // the child sees end of input after closeInput. The output end is made non-blocking so fill's
    // read returns at once when nothing is waiting.
    input_ = in[1];
    output_ = out[0];
    ::fcntl(output_, F_SETFL, ::fcntl(output_, F_GETFL) | O_NONBLOCK);
}

ChildProcess::~ChildProcess() {
    // Input is closed first so a child that reads to end of input can finish; it then gets 2 s,
    // then SIGTERM and 2 s more, then SIGKILL.
    closeInput();
    if (pid_ > 0 && !status_) {
        if (!wait(std::chrono::milliseconds(2000))) {
            ::kill(pid_, SIGTERM);
            if (!wait(std::chrono::milliseconds(2000))) {
                ::kill(pid_, SIGKILL);
                wait(std::chrono::milliseconds(2000));
            }
        }
    }
    if (output_ >= 0) ::close(output_);
}

void ChildProcess::write(const std::string& text) {
    std::size_t done = 0;
    while (input_ >= 0 && done < text.size()) {
        ssize_t n = ::write(input_, text.data() + done, text.size() - done);
        // Loops over partial writes and stops on an error; the input pipe blocks, so a write waits
        // while the child leaves the pipe full.
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
}

void ChildProcess::closeInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
}

bool ChildProcess::fill(std::chrono::milliseconds timeout, const std::function<void()>& idle) {
    auto deadline = Clock::now() + timeout;
    while (!outputClosed_) {
        char chunk[4096];
        ssize_t n = ::read(output_, chunk, sizeof chunk);
        if (n > 0) {
            buffered_.append(chunk, static_cast<std::size_t>(n));
            return true;
        }
        // Zero means every write end is closed; outputClosed_ remembers it, so later calls return
        // at once.
        if (n == 0) {
            outputClosed_ = true;
            return false;
        }
        // A negative read, as when no data has come yet, waits in poll: 5 ms between idle calls,
        // otherwise 50 ms, then the read is retried.
        if (Clock::now() >= deadline) return false;
        if (idle) idle();
        pollfd descriptor{output_, POLLIN, 0};
        ::poll(&descriptor, 1, idle ? 5 : 50);
    }
    return false;
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout,
                                                  const std::function<void()>& idle) {
    auto deadline = Clock::now() + timeout;
    while (true) {
        if (auto newline = buffered_.find('\n'); newline != std::string::npos) {
            std::string line = buffered_.substr(0, newline);
            buffered_.erase(0, newline + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // A last line without a newline stays buffered and gives nothing here, though readAll
        // still returns it.
        if (left.count() <= 0 || !fill(left, idle)) return std::nullopt;
    }
}

std::optional<std::string> ChildProcess::readAll(std::chrono::milliseconds timeout, const std::function<void()>& idle) {
    auto deadline = Clock::now() + timeout;
    while (!outputClosed_) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        fill(left, idle);
    }
    std::string all = std::move(buffered_);
    // A moved-from string is in an unspecified state, so it is cleared; buffered lines that
    // readLine never took are part of the result.
    buffered_.clear();
    return all;
}

void ChildProcess::kill(int signal) {
    if (pid_ <= 0 || status_) return;
    ::kill(pid_, signal);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Blocks with no time-out; death by a signal is recorded shell-style, so SIGTERM (15) gives
    // 143.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout, const std::function<void()>& idle) {
    if (status_) return status_;
    if (pid_ <= 0) return std::nullopt;
    auto deadline = Clock::now() + timeout;
    while (true) {
        int status = 0;
        pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return status_;
        }
        // Zero from waitpid means the child still runs; an error gives nothing.
        if (done < 0 || Clock::now() >= deadline) return std::nullopt;
        if (idle) idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::optional<std::string> ChildProcess::run(const std::vector<std::string>& arguments,
                                             std::chrono::milliseconds timeout, const std::function<void()>& idle,
                                             const std::string& input) {
    ChildProcess child(arguments);
    if (!child.started()) return std::nullopt;
    child.write(input);
    child.closeInput();
    auto output = child.readAll(timeout, idle);
    // readAll and wait each get the full time-out, so a call can take up to twice it, and only
    // exit status 0 returns the output.
    auto status = child.wait(timeout, idle);
    if (!output || status != std::optional<int>(0)) return std::nullopt;
    return output;
}

}  // namespace tandrel::testing
