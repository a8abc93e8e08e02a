#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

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
    // As wait(), but a probe still running after `timeout` is killed (-SIGKILL).
    int waitAtMost(std::chrono::milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        siginfo_t info{};
        while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid, SIGKILL);  // an ended probe stays a zombie until wait(): the pid is still its own
        return wait();
    }
};

// A bus name of this test run, so that a running program or another test is no peer.
struct SingleInstanceFixture : ::testing::Test {
    std::string name = "com.orvanta.Tandrel.Test" + std::to_string(getpid());
};

TEST_F(SingleInstanceFixture, ASecondLaunchHandsOverItsFilesAndEnds) {
    auto first = Probe::start({name});
    ASSERT_EQ(first.line(), "primary");

    // A Latin-1 name (not UTF-8) is handed over as the bytes the file system knows.
    auto second = Probe::start({name, "/home/user/My Talk.m4a", "/tmp/ünïcode\nline.wav", "/tmp/caf\xE9 \xFF.wav"});
    EXPECT_EQ(second.wait(), 0);
    EXPECT_EQ(first.line(), "files:");
    EXPECT_EQ(first.line(), "/home/user/My Talk.m4a");
    EXPECT_EQ(first.line(), "/tmp/ünïcode");  // the path's own line break survives the handover
    EXPECT_EQ(first.line(), "line.wav");
    EXPECT_EQ(first.line(), "/tmp/caf\xE9 \xFF.wav");
    EXPECT_EQ(first.wait(), 0);
}

// Nothing on disk decides who runs: the name goes with the process that owned it.
TEST_F(SingleInstanceFixture, TheNextLaunchAfterTheInstanceEndedRunsAndNoFileDecides) {
    auto first = Probe::start({name});
    ASSERT_EQ(first.line(), "primary");
    kill(first.pid, SIGKILL);  // as a crash ends it
    first.wait();

    auto next = Probe::start({name});
    ASSERT_EQ(next.line(), "primary");
    auto later = Probe::start({name, "/a.wav"});
    EXPECT_EQ(later.wait(), 0);
    EXPECT_EQ(next.line(), "files:");
    EXPECT_EQ(next.line(), "/a.wav");
    EXPECT_EQ(next.wait(), 0);
}

TEST_F(SingleInstanceFixture, ManyLaunchesAtOnceMakeOneInstanceAndAllHandOver) {
    setenv("PROBE_HANDOVERS", "11", 1);  // the instance ends after all the others handed over
    std::vector<Probe> launches;
    for (int i = 0; i < 12; ++i) launches.push_back(Probe::start({name, "/f" + std::to_string(i)}));
    int primaries = 0;
    int handedOver = 0;
    Probe* primary = nullptr;
    for (auto& launch : launches) {
        // A primary prints at once; a launch that handed over ends with nothing printed.
        if (launch.line() == "primary") {
            ++primaries;
            primary = &launch;
        } else if (launch.wait() == 0) {
            ++handedOver;
        }
    }
    unsetenv("PROBE_HANDOVERS");
    EXPECT_EQ(primaries, 1);
    EXPECT_EQ(handedOver, 11);
    if (primary) {
        EXPECT_EQ(primary->line(), "files:");
        EXPECT_EQ(primary->wait(), 0);
    }
}

// What a peer sends is bounded by the bus and refused beyond the instance's limits.
TEST_F(SingleInstanceFixture, AnOversizedHandOverIsRefusedAndDeliversNothing) {
    auto first = Probe::start({name});
    ASSERT_EQ(first.line(), "primary");
    std::vector<std::string> tooLong{name, "/" + std::string(5000, 'x')};
    auto refused = Probe::start(tooLong);
    EXPECT_EQ(refused.line(), "not handed over: A path is too long.");
    EXPECT_EQ(refused.wait(), 1);

    auto fine = Probe::start({name, "/ok.wav"});
    EXPECT_EQ(fine.wait(), 0);
    EXPECT_EQ(first.line(), "files:");
    EXPECT_EQ(first.line(), "/ok.wav");  // the refused call delivered nothing before it
    EXPECT_EQ(first.wait(), 0);
}

// The instance's reason reaches the launch, which ends unsuccessfully.
TEST_F(SingleInstanceFixture, ARefusedHandOverTellsTheLaunchWhy) {
    setenv("PROBE_REFUSE", "Files are not transcribed while live transcription runs.", 1);
    auto first = Probe::start({name});
    unsetenv("PROBE_REFUSE");
    ASSERT_EQ(first.line(), "primary");
    auto refused = Probe::start({name, "/a.wav"});
    EXPECT_EQ(refused.line(), "not handed over: Files are not transcribed while live transcription runs.");
    EXPECT_EQ(refused.wait(), 1);
    EXPECT_EQ(first.line(), "refused:");
    EXPECT_EQ(first.line(), "/a.wav");
    EXPECT_EQ(first.line(), "<end>") << "refused files are not taken";
    EXPECT_EQ(first.wait(), 0);
}

// The launch waits for its answer only a little past the deadline: the instance answers
// from what it knows at once, and the work on the files (reading each one's type) comes
// after, however long it takes.
TEST_F(SingleInstanceFixture, TheLaunchHasItsAnswerBeforeTheWorkOnTheFiles) {
    setenv("PROBE_TAKE_MS", "4000", 1);
    auto first = Probe::start({name});
    unsetenv("PROBE_TAKE_MS");
    ASSERT_EQ(first.line(), "primary");
    setenv("PROBE_HANDOVER_MS", "500", 1);  // waits 2.5 s at most
    auto launch = Probe::start({name, "/slow.wav"});
    unsetenv("PROBE_HANDOVER_MS");
    EXPECT_EQ(launch.line(), "<end>") << "the launch said the files were not taken";
    EXPECT_EQ(launch.waitAtMost(std::chrono::seconds(10)), 0);
    EXPECT_EQ(first.line(), "files:");
    EXPECT_EQ(first.line(), "/slow.wav");
    EXPECT_EQ(first.wait(), 0);
}

// A stopped instance is not waited for beyond the handover's time, and when it wakes it
// does not open the files its launch reported as not handed over, even while that
// launch still shows its refusal.
TEST_F(SingleInstanceFixture, AHungInstanceNeverOpensFilesItDidNotTakeInTime) {
    auto first = Probe::start({name});
    ASSERT_EQ(first.line(), "primary");
    kill(first.pid, SIGSTOP);
    setenv("PROBE_HANDOVER_MS", "300", 1);
    setenv("PROBE_LINGER_MS", "3000", 1);
    auto late = Probe::start({name, "/late.wav"});
    unsetenv("PROBE_HANDOVER_MS");
    unsetenv("PROBE_LINGER_MS");
    EXPECT_EQ(late.line().rfind("not handed over: Tandrel is already running, but did not answer: ", 0), 0u);
    kill(first.pid, SIGCONT);

    auto next = Probe::start({name, "/next.wav"});
    EXPECT_EQ(first.line(), "files:");
    EXPECT_EQ(first.line(), "/next.wav") << "the late handover was acted upon";
    EXPECT_EQ(first.wait(), 0);
    EXPECT_EQ(next.waitAtMost(std::chrono::seconds(10)), 0);
    EXPECT_EQ(late.wait(), 1);
}

}  // namespace
