#include "Linux/Posix/PosixChildProcesses.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <thread>

#include "Linux/Posix/ExecutableFile.h"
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
    pid_t pid = 0;
    int input = -1;  // main thread only
    int output = -1;
    int error = -1;
    std::shared_ptr<Delivery> delivery;
    std::thread watcher;
    std::atomic<bool> finished{false};

    std::mutex mutex;  // signalling versus reaping: a reaped pid may belong to somebody else
    std::condition_variable reapedChanged;
    bool reaped = false;

    void signalGroup(int signal) {
        std::lock_guard lock(mutex);
        if (!reaped) ::kill(-pid, signal);
    }

    void closeInput() { closeQuietly(input); }

    bool waitReaped(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        return reapedChanged.wait_for(lock, limit, [this] { return reaped; });
    }

    void watch(MainQueue& mainQueue);
};

namespace {

class PosixChildProcess final : public ChildProcess {
public:
    explicit PosixChildProcess(std::shared_ptr<PosixChildProcesses::Child> child) : child_(std::move(child)) {}
    ~PosixChildProcess() override {
        child_->delivery->cancelled = true;
        closeInput();
        terminate();
    }

    void writeLine(std::string_view line) override {
        if (child_->input < 0) throw Error("The Codex process no longer takes input.");
        std::string bytes(line);
        bytes += '\n';
        // A reader that went away raises SIGPIPE for this thread: keep it blocked
        // during the write and take it back if it came.
        sigset_t pipeSignal, previous;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
        int failure = 0;
        std::size_t offset = 0;
        while (offset < bytes.size()) {
            auto written = ::write(child_->input, bytes.data() + offset, bytes.size() - offset);
            if (written < 0) {
                if (errno == EINTR) continue;
                failure = errno;
                break;
            }
            offset += static_cast<std::size_t>(written);
        }
        if (failure == EPIPE && !sigismember(&previous, SIGPIPE)) {
            timespec none{0, 0};
            while (sigtimedwait(&pipeSignal, nullptr, &none) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        if (failure != 0) throw Error(std::string("Could not write to the Codex process: ") + std::strerror(failure));
    }

    void closeInput() override { child_->closeInput(); }
    void terminate() override { child_->signalGroup(SIGTERM); }
    bool isRunning() const override {
        std::lock_guard lock(child_->mutex);
        return !child_->reaped;
    }

private:
    std::shared_ptr<PosixChildProcesses::Child> child_;
};

}  // namespace

void PosixChildProcesses::Child::watch(MainQueue& mainQueue) {
    constexpr std::size_t chunkSize = 64 * 1024;
    std::string partialLine;
    std::string errorTail;
    std::vector<char> chunk(chunkSize);
    pollfd streams[2] = {{.fd = output, .events = POLLIN, .revents = 0}, {.fd = error, .events = POLLIN, .revents = 0}};
    // A helper the child left behind may hold the pipes open: after the child itself
    // has exited, wait for the end of its output only briefly.
    std::optional<std::chrono::steady_clock::time_point> exitedAt;

    while (streams[0].fd >= 0 || streams[1].fd >= 0) {
        int ready = ::poll(streams, 2, 250);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) {
            siginfo_t info{};
            if (!exitedAt && ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == pid) {
                exitedAt = std::chrono::steady_clock::now();
            }
            if (exitedAt && std::chrono::steady_clock::now() - *exitedAt > std::chrono::seconds(2)) break;
            continue;
        }
        for (int which = 0; which < 2; ++which) {
            auto& stream = streams[which];
            if (stream.fd < 0 || stream.revents == 0) continue;
            auto count = ::read(stream.fd, chunk.data(), chunk.size());
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) {
                closeQuietly(stream.fd);
                continue;
            }
            if (which == 1) {
                errorTail.append(chunk.data(), static_cast<std::size_t>(count));
                if (errorTail.size() > ChildProcess::errorTailLimit) {
                    errorTail.erase(0, errorTail.size() - ChildProcess::errorTailLimit);
                }
                continue;
            }
            partialLine.append(chunk.data(), static_cast<std::size_t>(count));
            std::vector<std::string> lines;
            std::size_t start = 0;
            for (auto end = partialLine.find('\n'); end != std::string::npos; end = partialLine.find('\n', start)) {
                lines.emplace_back(partialLine, start, end - start);
                start = end + 1;
            }
            partialLine.erase(0, start);
            if (lines.empty()) continue;
            mainQueue.post([delivery = delivery, lines = std::move(lines)] {
                for (auto& line : lines) {
                    if (delivery->cancelled || !delivery->events.outputLine) return;
                    delivery->events.outputLine(line);
                }
            });
        }
    }
    closeQuietly(streams[0].fd);
    closeQuietly(streams[1].fd);

    int status = 0;
    {
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
        std::lock_guard lock(mutex);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        reaped = true;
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
        child->signalGroup(SIGTERM);
    }
    for (auto& child : children_) {
        if (!child->waitReaped(std::chrono::seconds(3))) child->signalGroup(SIGKILL);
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
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(error, O_CLOEXEC) != 0) {
        int failure = errno;
        closeAll();
        failSpawn(launch, failure);
    }

    std::vector<std::string> words{launch.executable.string()};
    words.insert(words.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<char*> argv = spawnWordList(words);
    std::vector<std::string> variables;
    for (auto& [name, value] : launch.environment) variables.push_back(name + "=" + value);
    std::vector<char*> envp = spawnWordList(variables);

    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_setpgroup(&attributes, 0);
    resetChildSignals(attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, error[1], STDERR_FILENO);

    pid_t pid = 0;
    int result = posix_spawn(&pid, launch.executable.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (result != 0) {
        closeAll();
        failSpawn(launch, result);
    }
    closeQuietly(input[0]);
    closeQuietly(output[1]);
    closeQuietly(error[1]);

    auto child = std::make_shared<Child>();
    child->pid = pid;
    child->input = input[1];
    child->output = output[0];
    child->error = error[0];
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
