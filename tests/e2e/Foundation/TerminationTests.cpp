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
#include <string>
#include <thread>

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

pid_t startProgram(const std::string& configHome, const std::string& busAddress, const char* runtimeDir = nullptr,
                   int* errorOutput = nullptr) {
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
        execl(TANDREL_EXECUTABLE, TANDREL_EXECUTABLE, static_cast<char*>(nullptr));
        _exit(127);
    }
    if (errorOutput) {
        close(fds[1]);
        *errorOutput = fds[0];
    }
    return child;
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
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!blocksTerminationSignals(pid) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(blocksTerminationSignals(pid));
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
