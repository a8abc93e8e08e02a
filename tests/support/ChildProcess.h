#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::testing {

// A child process of the test with its standard input and output on pipes. It starts
// with the default signal mask and dispositions. Ends it (by its process id) when
// destroyed if it still runs.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& arguments);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }

    void write(const std::string& text);
    void closeInput();
    // One line of output (without its newline), or nothing after the time-out; `idle`
    // runs while waiting.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout, const std::function<void()>& idle = {});
    // Everything it writes until it exits; nothing when it does not exit in time.
    std::optional<std::string> readAll(std::chrono::milliseconds timeout, const std::function<void()>& idle = {});
    // Sends `signal` and waits until it has ended (a child that ignores it keeps the
    // caller waiting).
    void kill(int signal);
    // The exit status once it has ended, or nothing after the time-out.
    std::optional<int> wait(std::chrono::milliseconds timeout, const std::function<void()>& idle = {});

    // Runs a command to its end, calling `idle` meanwhile; its output, or nothing when it
    // failed or did not end in time.
    static std::optional<std::string> run(const std::vector<std::string>& arguments,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(10),
                                          const std::function<void()>& idle = {}, const std::string& input = {});

private:
    bool fill(std::chrono::milliseconds timeout, const std::function<void()>& idle);

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    bool outputClosed_ = false;
    std::optional<int> status_;
    std::string buffered_;
};

}  // namespace tandrel::testing
