#include "Linux/Posix/PosixChildProcesses.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <thread>

#include "Linux/Posix/ChildInputQueue.h"
#include "Linux/Posix/ExecutableFile.h"
#include "Linux/Posix/ParentBoundSpawn.h"
#include "Linux/Posix/ProcessGroupGuard.h"
#include "Linux/Posix/SpawnSetup.h"
#include "Runtime/Error.h"

extern char** environ;

namespace tandrel::platform {

namespace {

// What the main thread hands out to the child's events; touched on the main thread only.
struct Delivery {
    ChildProcessEvents events;
    bool cancelled = false;
};

void closeQuietly(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

[[noreturn]] void failSpawn(const ChildProcessLaunch& launch, int error) {
    throw Error("Could not start \u201C" + launch.executable.filename().string() + "\u201D: " + std::strerror(error));
}

}  // namespace

struct PosixChildProcesses::Child {
    using Clock = std::chrono::steady_clock;

    pid_t pid = 0;
    int output = -1;  // watcher only
    int error = -1;   // watcher only
    int wake = -1;    // an eventfd: the main thread wakes the watcher through it
    std::shared_ptr<Delivery> delivery;
    std::size_t maximumLineLength = 0;
    std::thread watcher;
    std::atomic<bool> finished{false};
    ProcessGroupGuard guard;  // started by spawn, stopped by the watcher

    // Guards what follows; also signalling versus reaping: a reaped pid may belong to
    // somebody else.
    mutable std::mutex mutex;
    std::condition_variable reapedChanged;
    bool reaped = false;
    int input = -1;  // non-blocking; written and closed by the watcher
    ChildInputQueue pendingInput{ChildProcess::inputQueueLimit};
    bool inputClosing = false;  // close the input once the queue is written
    int writeFailure = 0;       // errno of the write that failed; the queue is dropped then
    std::optional<Clock::time_point> killAt;
    bool killed = false;

    void wakeWatcher() const {
        std::uint64_t one = 1;
        while (::write(wake, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }

    void queueLine(std::string_view line) {
        {
            std::lock_guard lock(mutex);
            if (writeFailure != 0) {
                throw Error(std::string("Could not write to the Codex process: ") + std::strerror(writeFailure));
            }
            if (input < 0 || inputClosing) throw Error("The Codex process no longer takes input.");
            if (!pendingInput.push(line)) throw Error("The Codex process is not reading its input.");
        }
        wakeWatcher();
    }

    void closeInput() {
        {
            std::lock_guard lock(mutex);
            inputClosing = true;
        }
        wakeWatcher();
    }

    void signalGroup(int signal) {
        std::lock_guard lock(mutex);
        if (!reaped) ::kill(-pid, signal);
    }

    void terminate() {
        {
            std::lock_guard lock(mutex);
            if (reaped) return;
            ::kill(-pid, SIGTERM);
            ::kill(-pid, SIGCONT);  // a stopped child acts on SIGTERM only once it runs
            if (!killAt) killAt = Clock::now() + ChildProcess::terminationGrace;
        }
        wakeWatcher();
    }

    bool waitReaped(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        return reapedChanged.wait_for(lock, limit, [this] { return reaped; });
    }

    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { closeQuietly(wake); }

    void watch(MainQueue& mainQueue);
    // Watcher only, with `mutex` held: writes what the pipe takes now.
    void writePendingInput();
    // Watcher only, with `mutex` held: SIGKILL once the grace after terminate() ran out.
    void killWhenGraceEnded();
    // Watcher only: the time poll may wait before the next kill deadline.
    int pollTimeout(int longest) const;
    // Watcher only: whether the child has exited, leaving it to be reaped.
    bool hasExited() const;
    // Watcher only: hands output lines (none: an overlong line dropped) to the main
    // thread, in order, unless the owner has cancelled the delivery.
    void deliverLines(MainQueue& mainQueue, std::vector<std::optional<std::string>> lines) const;
};

namespace {

// A reader that went away raises SIGPIPE for the writing thread: keep it blocked
// during the write and take it back if it came.
ssize_t writeWithoutPipeSignal(int fd, const char* bytes, std::size_t size) {
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    ssize_t written;
    do {
        written = ::write(fd, bytes, size);
    } while (written < 0 && errno == EINTR);
    int failure = written < 0 ? errno : 0;
    if (failure == EPIPE && !sigismember(&previous, SIGPIPE)) {
        timespec none{0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &none) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = failure;
    return written;
}

class PosixChildProcess final : public ChildProcess {
public:
    explicit PosixChildProcess(std::shared_ptr<PosixChildProcesses::Child> child) : child_(std::move(child)) {}
    ~PosixChildProcess() override {
        child_->delivery->cancelled = true;
        closeInput();
        terminate();
    }

    void writeLine(std::string_view line) override { child_->queueLine(line); }
    void closeInput() override { child_->closeInput(); }
    void terminate() override { child_->terminate(); }
    bool isRunning() const override {
        std::lock_guard lock(child_->mutex);
        return !child_->reaped;
    }

private:
    std::shared_ptr<PosixChildProcesses::Child> child_;
};

}  // namespace

void PosixChildProcesses::Child::writePendingInput() {
    while (input >= 0 && writeFailure == 0 && !pendingInput.empty()) {
        auto bytes = pendingInput.front();
        auto written = writeWithoutPipeSignal(input, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            writeFailure = errno;
            break;
        }
        pendingInput.consumed(static_cast<std::size_t>(written));
    }
    if (writeFailure != 0) pendingInput.clear();
    if (writeFailure != 0 || (inputClosing && pendingInput.empty())) closeQuietly(input);
}

void PosixChildProcesses::Child::killWhenGraceEnded() {
    if (reaped || killed || !killAt || Clock::now() < *killAt) return;
    ::kill(-pid, SIGKILL);
    killed = true;
}

int PosixChildProcesses::Child::pollTimeout(int longest) const {
    std::lock_guard lock(mutex);
    if (!killAt || killed) return longest;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*killAt - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left + 1, 0, longest));
}

bool PosixChildProcesses::Child::hasExited() const {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

void PosixChildProcesses::Child::deliverLines(MainQueue& mainQueue,
                                              std::vector<std::optional<std::string>> lines) const {
    if (lines.empty()) return;
    mainQueue.post([delivery = delivery, lines = std::move(lines)] {
        for (auto& line : lines) {
            if (delivery->cancelled) return;
            if (line && delivery->events.outputLine) delivery->events.outputLine(*line);
            if (!line && delivery->events.overlongLine) delivery->events.overlongLine();
        }
    });
}

void PosixChildProcesses::Child::watch(MainQueue& mainQueue) {
    constexpr std::size_t chunkSize = 64 * 1024;
    std::string partialLine;
    bool droppingOverlongLine = false;
    std::string errorTail;
    std::vector<char> chunk(chunkSize);
    enum { outputStream, errorStream, wakeStream, inputStream };
    pollfd streams[4] = {{.fd = output, .events = POLLIN, .revents = 0},
                         {.fd = error, .events = POLLIN, .revents = 0},
                         {.fd = wake, .events = POLLIN, .revents = 0},
                         {.fd = -1, .events = POLLOUT, .revents = 0}};
    // A helper the child left behind may hold the pipes open: after the child itself
    // has exited, wait for the end of its output only briefly.
    std::optional<Clock::time_point> exitedAt;

    // Runs until both output streams ended (or the child exited and they stay open)
    // and then until the child has exited, writing its input and killing it when asked.
    while (true) {
        bool outputEnded = streams[outputStream].fd < 0 && streams[errorStream].fd < 0;
        {
            std::lock_guard lock(mutex);
            writePendingInput();
            killWhenGraceEnded();
            streams[inputStream].fd = input >= 0 && !pendingInput.empty() ? input : -1;
        }
        if (!exitedAt && hasExited()) {
            exitedAt = Clock::now();
            // Helpers the child left in its group end with it. Its group id cannot be
            // taken by another process while the exited child waits to be reaped.
            ::kill(-pid, SIGTERM);
            ::kill(-pid, SIGCONT);
        }
        if (exitedAt && (outputEnded || Clock::now() - *exitedAt > std::chrono::seconds(2))) break;

        int timeout = pollTimeout(outputEnded ? 50 : 250);
        int ready = ::poll(streams, 4, timeout);
        if (ready < 0 && errno != EINTR) {
            // Nothing is lost by watching again (the pipes keep what is unread); a
            // failure that stays only slows the watcher down, and the kill deadline
            // and the child's exit are still seen.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeout, 20)));
            continue;
        }
        if (ready <= 0) continue;
        if (streams[wakeStream].revents != 0) {
            std::uint64_t count = 0;
            while (::read(wake, &count, sizeof count) < 0 && errno == EINTR) {
            }
        }
        for (int which : {outputStream, errorStream}) {
            auto& stream = streams[which];
            if (stream.fd < 0 || stream.revents == 0) continue;
            auto count = ::read(stream.fd, chunk.data(), chunk.size());
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) {
                closeQuietly(stream.fd);
                continue;
            }
            if (which == errorStream) {
                errorTail.append(chunk.data(), static_cast<std::size_t>(count));
                if (errorTail.size() > ChildProcess::errorTailLimit) {
                    errorTail.erase(0, errorTail.size() - ChildProcess::errorTailLimit);
                }
                continue;
            }
            std::vector<std::optional<std::string>> lines;
            std::string_view bytes(chunk.data(), static_cast<std::size_t>(count));
            while (!bytes.empty()) {
                auto end = bytes.find('\n');
                auto piece = bytes.substr(0, end);
                if (!droppingOverlongLine) partialLine.append(piece);
                if (maximumLineLength > 0 && partialLine.size() > maximumLineLength) {
                    partialLine.clear();
                    partialLine.shrink_to_fit();
                    if (!droppingOverlongLine) lines.emplace_back(std::nullopt);
                    droppingOverlongLine = true;
                }
                if (end == std::string_view::npos) break;
                if (!droppingOverlongLine) lines.emplace_back(std::move(partialLine));
                partialLine.clear();
                droppingOverlongLine = false;
                bytes.remove_prefix(end + 1);
            }
            deliverLines(mainQueue, std::move(lines));
        }
    }
    closeQuietly(streams[outputStream].fd);
    closeQuietly(streams[errorStream].fd);

    // A helper that ignored SIGTERM and outlived the grace for the child's output.
    ::kill(-pid, SIGKILL);
    // Before the reaping frees the group's id for others to take.
    guard.stop();
    int status = 0;
    {
        std::lock_guard lock(mutex);
        // The loop ends only once the child has exited: this never waits, so the
        // main thread never waits on the mutex for a running child.
        while (::waitpid(pid, &status, WNOHANG) < 0 && errno == EINTR) {
        }
        reaped = true;
        closeQuietly(input);
        if (writeFailure == 0) writeFailure = EPIPE;  // nobody reads what is written from now on
        pendingInput.clear();
    }
    reapedChanged.notify_all();

    ChildProcessExit exit{.exitCode = std::nullopt, .signalNumber = std::nullopt, .errorTail = std::move(errorTail)};
    if (WIFEXITED(status)) exit.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) exit.signalNumber = WTERMSIG(status);
    mainQueue.post([delivery = delivery, exit = std::move(exit)]() mutable {
        if (delivery->cancelled || !delivery->events.exited) return;
        delivery->cancelled = true;
        delivery->events.exited(std::move(exit));
    });
    finished = true;
}

PosixChildProcesses::PosixChildProcesses(MainQueue& mainQueue) : mainQueue_(mainQueue) {}

PosixChildProcesses::~PosixChildProcesses() {
    for (auto& child : children_) {
        child->closeInput();
        child->terminate();  // killed by its watcher after the grace
    }
    for (auto& child : children_) {
        if (!child->waitReaped(ChildProcess::terminationGrace + std::chrono::seconds(1))) {
            child->signalGroup(SIGKILL);
        }
        if (child->watcher.joinable()) child->watcher.join();
    }
}

void PosixChildProcesses::joinFinishedChildren() {
    std::erase_if(children_, [](const std::shared_ptr<Child>& child) {
        if (!child->finished) return false;
        if (child->watcher.joinable()) child->watcher.join();
        return true;
    });
}

std::unique_ptr<ChildProcess> PosixChildProcesses::spawn(const ChildProcessLaunch& launch, ChildProcessEvents events) {
    joinFinishedChildren();

    int input[2] = {-1, -1}, output[2] = {-1, -1}, error[2] = {-1, -1};
    auto closeAll = [&] {
        for (int* pipe : {input, output, error}) {
            closeQuietly(pipe[0]);
            closeQuietly(pipe[1]);
        }
    };
    int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0 || ::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0 ||
        ::pipe2(error, O_CLOEXEC) != 0) {
        int failure = errno;
        closeAll();
        closeQuietly(wake);
        failSpawn(launch, failure);
    }

    std::vector<std::string> words{launch.executable.string()};
    words.insert(words.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<char*> argv = spawnWordList(words);
    std::vector<std::string> variables;
    for (auto& [name, value] : launch.environment) variables.push_back(name + "=" + value);
    std::vector<char*> envp = spawnWordList(variables);

    pid_t pid = 0;
    int result = spawnParentBound(
        ParentBoundLaunch{
            .executable = launch.executable.c_str(),
            .argv = argv.data(),
            .envp = envp.data(),
            .standardInput = input[0],
            .standardOutput = output[1],
            .standardError = error[1],
            .workingDirectory = launch.workingDirectory.empty() ? nullptr : launch.workingDirectory.c_str(),
        },
        pid);
    if (result != 0) {
        closeAll();
        closeQuietly(wake);
        failSpawn(launch, result);
    }
    auto child = std::make_shared<Child>();
    if (int failure = child->guard.start(pid); failure != 0) {
        ::kill(-pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        closeAll();
        closeQuietly(wake);
        // The child itself could run: say what could not.
        throw Error("Could not start \u201C" + launch.executable.filename().string() + "\u201D: " +
                    ProcessGroupGuard::shell + ", which ends it when Tandrel ends, cannot be run: " +
                    std::strerror(failure));
    }
    closeQuietly(input[0]);
    closeQuietly(output[1]);
    closeQuietly(error[1]);
    // Written by the watcher thread as the child takes it, never blocking.
    ::fcntl(input[1], F_SETFL, ::fcntl(input[1], F_GETFL) | O_NONBLOCK);

    child->pid = pid;
    child->input = input[1];
    child->output = output[0];
    child->error = error[0];
    child->wake = wake;
    child->maximumLineLength = launch.maximumLineLength;
    child->delivery = std::make_shared<Delivery>(Delivery{.events = std::move(events), .cancelled = false});
    child->watcher = std::thread([child = child.get(), &mainQueue = mainQueue_] { child->watch(mainQueue); });
    children_.push_back(child);
    return std::make_unique<PosixChildProcess>(child);
}

bool PosixChildProcesses::isExecutableFile(const std::filesystem::path& path) const {
    return platform::isExecutableFile(path);
}

std::map<std::string, std::string> PosixChildProcesses::environment() const {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        auto equals = text.find('=');
        if (equals == std::string_view::npos || equals == 0) continue;
        variables.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return variables;
}

std::filesystem::path PosixChildProcesses::homeDirectory() const {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    return "/";
}

}  // namespace tandrel::platform
