#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/ChildProcess.h"

namespace {

// Whether the process has blocked SIGTERM, i.e. reached the point from which a
// termination signal goes through the program's own termination path.
bool blocksTerminationSignals(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigBlk:", 0) == 0) {
            auto mask = std::stoull(line.substr(7), nullptr, 16);
            return (mask & (1ull << (SIGTERM - 1))) != 0;
        }
    }
    return false;
}

// A session bus of the test's own: the program claims its instance name there.
struct PrivateSessionBus {
    PrivateSessionBus() {
        FILE* daemon = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
        char line[512];
        if (daemon && fgets(line, sizeof line, daemon)) address = std::string(line).substr(0, std::strlen(line) - 1);
        if (daemon && fgets(line, sizeof line, daemon)) pid = std::atoi(line);
        if (daemon) pclose(daemon);
    }
    ~PrivateSessionBus() {
        if (pid > 0) kill(pid, SIGTERM);
    }
    std::string address;
    pid_t pid = -1;
};

// Starts the program with `files` on its command line; its standard error on a pipe
// when `errorOutput` is given.
pid_t startProgram(const std::string& configHome, const std::string& busAddress, const char* runtimeDir = nullptr,
                   int* errorOutput = nullptr, const std::vector<std::string>& files = {}) {
    int fds[2] = {-1, -1};
    if (errorOutput && pipe(fds) != 0) return -1;
    pid_t child = fork();
    if (child == 0) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", busAddress.c_str(), 1);
        if (runtimeDir) setenv("XDG_RUNTIME_DIR", runtimeDir, 1);
        if (errorOutput) {
            dup2(fds[1], STDERR_FILENO);
            close(fds[0]);
            close(fds[1]);
        }
        std::vector<char*> argv{const_cast<char*>(TANDREL_EXECUTABLE)};
        for (const auto& file : files) argv.push_back(const_cast<char*>(file.c_str()));
        argv.push_back(nullptr);
        execv(TANDREL_EXECUTABLE, argv.data());
        _exit(127);
    }
    if (errorOutput) {
        close(fds[1]);
        *errorOutput = fds[0];
    }
    return child;
}

bool ownsInstanceName(const std::string& busAddress) {
    std::string command = "dbus-send --bus='" + busAddress +
                          "' --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                          "org.freedesktop.DBus.NameHasOwner string:com.orvanta.Tandrel 2>/dev/null";
    FILE* reply = popen(command.c_str(), "r");
    if (!reply) return false;
    char line[128] = {};
    bool owned = fgets(line, sizeof line, reply) && std::strstr(line, "true");
    pclose(reply);
    return owned;
}

// Waits until the program is the instance and has reached the point from which a
// termination signal goes through its own termination path (before it claims the
// instance, a signal ends it at once).
bool waitUntilRunning(pid_t pid, const std::string& busAddress) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (ownsInstanceName(busAddress) && blocksTerminationSignals(pid)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The process's wait status once it has ended, or nothing after the time-out.
std::optional<int> waitWithin(pid_t pid, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

std::string readAll(int fd) {
    std::string text;
    char buffer[512];
    while (auto n = read(fd, buffer, sizeof buffer)) {
        if (n < 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return text;
}

}  // namespace

TEST(ProgramTermination, EachTerminationSignalEndsTheProgramCleanly) {
    char folder[] = "/tmp/tandrel-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    PrivateSessionBus bus;
    ASSERT_FALSE(bus.address.empty());
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        pid_t pid = startProgram(folder, bus.address);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(waitUntilRunning(pid, bus.address));
        kill(pid, signal);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
    }
    std::string cleanup = std::string("rm -rf '") + folder + "'";
    EXPECT_EQ(std::system(cleanup.c_str()), 0);
}

// A start that cannot go on says why on standard error (and ends with status 1).
TEST(ProgramTermination, ARefusedStartSaysWhyOnStandardError) {
    char folder[] = "/tmp/tandrel-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    auto notAFolder = std::string(folder) + "/runtime";
    std::ofstream(notAFolder) << "a file where the runtime folder should be";
    PrivateSessionBus bus;
    int errorOutput = -1;
    pid_t pid = startProgram(folder, bus.address, notAFolder.c_str(), &errorOutput);
    ASSERT_GT(pid, 0);
    auto text = readAll(errorOutput);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_NE(text.find("Tandrel could not start: The temporary folder \u201C" + notAFolder +
                        "/Tandrel\u201D cannot be used"),
              std::string::npos)
        << text;

    // Without any session bus there is no instance to claim.
    pid = startProgram(folder, "unix:path=" + std::string(folder) + "/no-bus", nullptr, &errorOutput);
    text = readAll(errorOutput);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_NE(text.find("Tandrel could not start: Could not connect to the D-Bus session bus"), std::string::npos)
        << text;
    std::string cleanup = std::string("rm -rf '") + folder + "'";
    EXPECT_EQ(std::system(cleanup.c_str()), 0);
}

// A launch that waits for a hung instance (or would tell why it gave up) ends at once on
// each termination signal.
TEST(ProgramTermination, ALaunchWaitingForAHungInstanceEndsOnEachTerminationSignal) {
    char folder[] = "/tmp/tandrel-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    PrivateSessionBus bus;
    pid_t first = startProgram(folder, bus.address);
    ASSERT_TRUE(waitUntilRunning(first, bus.address));
    kill(first, SIGSTOP);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        pid_t launch = startProgram(folder, bus.address, nullptr, nullptr, {std::string(folder) + "/f.wav"});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        kill(launch, signal);
        auto status = waitWithin(launch, std::chrono::seconds(3));
        if (!status) {
            kill(launch, SIGKILL);
            waitpid(launch, nullptr, 0);
        }
        ASSERT_TRUE(status) << "the launch went on after the signal";
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal);
    }
    kill(first, SIGCONT);
    kill(first, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(first, &status, 0), first);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string cleanup = std::string("rm -rf '") + folder + "'";
    EXPECT_EQ(std::system(cleanup.c_str()), 0);
}

// Files the running instance does not take: the launch says so on standard error and on
// screen, as a notification where a notification server runs, and ends unsuccessfully.
TEST(ProgramTermination, ARefusedHandOverSaysWhyOnStandardErrorAndOnScreen) {
    char folder[] = "/tmp/tandrel-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const auto notes = std::string(folder) + "/notes & <draft>.txt";
    std::ofstream(notes) << "not audio\n";
    PrivateSessionBus bus;
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address.c_str(), 1);
    tandrel::testing::ChildProcess notifications({NOTIFICATION_SERVER});
    ASSERT_EQ(notifications.readLine(std::chrono::seconds(10)), "ready");
    pid_t first = startProgram(folder, bus.address);
    ASSERT_TRUE(waitUntilRunning(first, bus.address));

    int errorOutput = -1;
    pid_t launch = startProgram(folder, bus.address, nullptr, &errorOutput, {notes});
    auto text = readAll(errorOutput);
    int status = 0;
    ASSERT_EQ(waitpid(launch, &status, 0), launch);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    const auto message =
        "Tandrel did not open \u201C" + notes + "\u201D: Unsupported file type. Drop an audio or video file.";
    EXPECT_NE(text.find(message + "\n"), std::string::npos) << text;
    // The server reads markup: the name's own "&" and "<" arrive escaped.
    auto escaped = message;
    for (auto [from, to] : {std::pair<std::string, std::string>{"&", "&amp;"}, {"<", "&lt;"}, {">", "&gt;"}}) {
        for (auto at = escaped.find(from); at != std::string::npos; at = escaped.find(from, at + to.size())) {
            escaped.replace(at, from.size(), to);
        }
    }
    EXPECT_EQ(notifications.readLine(std::chrono::seconds(5)), "Tandrel did not open the file | " + escaped);

    kill(first, SIGTERM);
    ASSERT_EQ(waitpid(first, &status, 0), first);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    std::string cleanup = std::string("rm -rf '") + folder + "'";
    EXPECT_EQ(std::system(cleanup.c_str()), 0);
}
