#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "Linux/Qt/LocalSocketSingleInstance.h"

using tandrel::platform::LocalSocketSingleInstance;

namespace {

struct Probe {
    pid_t pid = -1;
    FILE* output = nullptr;

    // Starts the probe with its standard output on a pipe.
    static Probe start(const std::vector<std::string>& arguments) {
        int fds[2];
        if (pipe(fds) != 0) return {};
        pid_t pid = fork();
        if (pid == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            std::vector<char*> argv{const_cast<char*>(PROBE)};
            for (auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            execv(PROBE, argv.data());
            _exit(127);
        }
        close(fds[1]);
        return {pid, fdopen(fds[0], "r")};
    }
    std::string line() {
        char buffer[4096];
        if (fgets(buffer, sizeof buffer, output) == nullptr) return "<end>";
        std::string text(buffer);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    int wait() {
        int status = 0;
        waitpid(pid, &status, 0);
        if (output) fclose(output);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
};

struct SingleInstanceFixture : ::testing::Test {
    SingleInstanceFixture() {
        char pattern[] = "/tmp/tandrel-instance-XXXXXX";
        directory = mkdtemp(pattern);
    }
    ~SingleInstanceFixture() override { std::filesystem::remove_all(directory); }
    std::string directory;
};

TEST_F(SingleInstanceFixture, ASecondLaunchHandsOverItsFilesAndEnds) {
    auto first = Probe::start({directory});
    ASSERT_EQ(first.line(), "primary");
    auto uid = std::to_string(getuid());
    EXPECT_TRUE(std::filesystem::exists(directory + "/instance-" + uid + ".socket"));

    auto second = Probe::start({directory, "/home/user/My Talk.m4a", "/tmp/ünïcode\nline.wav"});
    EXPECT_EQ(second.wait(), 0);
    EXPECT_EQ(first.line(), "files:");
    EXPECT_EQ(first.line(), "/home/user/My Talk.m4a");
    EXPECT_EQ(first.line(), "/tmp/ünïcode");  // the path's own line break survives the handover
    EXPECT_EQ(first.line(), "line.wav");
    EXPECT_EQ(first.wait(), 0);
}

TEST_F(SingleInstanceFixture, ALaunchAfterACrashTakesOverTheStaleSocket) {
    // A socket file nobody listens on, as a killed instance leaves it.
    auto path = directory + "/instance-" + std::to_string(getuid()) + ".socket";
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);

    auto first = Probe::start({directory});
    ASSERT_EQ(first.line(), "primary");
    auto second = Probe::start({directory});
    EXPECT_EQ(second.wait(), 0);
    EXPECT_EQ(first.line(), "files:");
    EXPECT_EQ(first.line(), "<end>");
    EXPECT_EQ(first.wait(), 0);
}

TEST(SingleInstanceWire, EncodesPathsSeparatedByNul) {
    auto bytes = LocalSocketSingleInstance::encode({"/a b", "", "/c"});
    EXPECT_EQ(bytes, QByteArray("/a b\0/c\0", 8));
    bytes.append('\0');
    EXPECT_EQ(LocalSocketSingleInstance::decode(bytes), (std::vector<std::string>{"/a b", "/c"}));
}

}  // namespace
