#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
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

pid_t startProgram(const std::string& configHome) {
    pid_t child = fork();
    if (child == 0) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
        execl(TANDREL_EXECUTABLE, TANDREL_EXECUTABLE, static_cast<char*>(nullptr));
        _exit(127);
    }
    return child;
}

}  // namespace

TEST(ProgramTermination, EachTerminationSignalEndsTheProgramCleanly) {
    char folder[] = "/tmp/tandrel-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        pid_t pid = startProgram(folder);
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
