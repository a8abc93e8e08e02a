/*
 * Tests PosixChildProcesses by starting real /bin/sh scripts and checking what comes back: stdout
 * framed into lines, the stderr tail, input written in, termination of the whole process group,
 * the descriptors a child inherits, and that children end along with the program. Events reach the
 * test only when the ManualMainQueue is pumped, mostly through pumpUntil with a condition on a
 * Recorded. The fixture keeps PosixChildProcesses in an optional so that a test can destroy it
 * while the queue still exists. ChildStartingProcess forks a stand-alone "program" so that it can
 * be killed, and LoweredDescriptorLimit makes the watcher's poll fail on purpose.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>

#include <cerrno>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>

#include "Linux/Posix/PosixChildProcesses.h"
#include "RealTimePump.h"
#include "Runtime/Error.h"

namespace tandrel {
namespace {

using testing::ManualMainQueue;
using testing::pumpUntil;

// Keeps every callback in arrival order. An overlong line shows up as the "<overlong>" marker
// among the real lines, so its position can be checked, and exit stays empty until the child is
// reported ended, which is what most tests pump for.
struct Recorded {
    std::vector<std::string> lines;
    std::optional<ChildProcessExit> exit;

    // Each callback captures this, so the Recorded has to stay alive for as long as the child it
    // was given to can still report.
    ChildProcessEvents events() {
        return ChildProcessEvents{.outputLine = [this](std::string line) { lines.push_back(std::move(line)); },
                                  .exited = [this](ChildProcessExit ended) { exit = std::move(ended); },
                                  .overlongLine = [this] { lines.emplace_back("<overlong>"); }};
    }
};

// The environment given here is the child's whole environment, as the HOME check below shows, so
// PATH is set to let the scripts find sleep, head and tr.
ChildProcessLaunch shell(const std::string& script) {
    return ChildProcessLaunch{
        .executable = "/bin/sh", .arguments = {"-c", script}, .environment = {{"PATH", "/usr/bin:/bin"}}};
}

// Whether the process is gone or only waits to be reaped by whoever adopted it.
bool processEnded(pid_t pid) {
    // A pid with no readable stat line, because it was reaped or never existed, counts as ended.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    // The name in parentheses may itself hold ')' or blanks, so the last ')' is used: in "812
    // (sleep) Z 1 ..." the state letter is two characters after it. Z (zombie) and X (dead) both
    // mean the process has stopped running.
    auto afterName = line.rfind(')');
    return afterName == std::string::npos || line.size() < afterName + 3 || line[afterName + 2] == 'Z' ||
           line[afterName + 2] == 'X';
}

// The processes whose parent is `parent`.
std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> found;
    // Entries of /proc that are not processes have no stat file, so getline fails on them and they
    // are skipped.
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        auto afterName = line.rfind(')');
        if (afterName == std::string::npos) continue;
        // The fields after ") " begin with the state and then the parent pid: ") S 4321 ..." gives
        // state "S" and ppid 4321.
        std::istringstream fields(line.substr(afterName + 2));
        std::string state;
        pid_t ppid = 0;
        if (fields >> state >> ppid && ppid == parent) found.push_back(std::stoi(entry.path().filename().string()));
    }
    return found;
}

// Polls with a deadline until every process has ended.
bool allEnd(const std::vector<pid_t>& pids, std::chrono::milliseconds limit) {
    // An empty list passes at once because all_of is true on no elements. Otherwise the check
    // repeats every 10 ms and fails only once the deadline has passed with some pid still running.
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!std::all_of(pids.begin(), pids.end(), processEnded)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A process of its own that starts `script` through PosixChildProcesses, as the program
// does, and then waits to be killed; the script's output lines are its report.
class ChildStartingProcess {
public:
    // The forked side acts as the program: it builds its own queue and PosixChildProcesses, pumps
    // until `lines` lines have arrived, reports them and then pauses until it is killed, so its
    // own exit never ends the script. _exit leaves the forked copy without running the test
    // process's atexit handlers or static destructors.
    ChildStartingProcess(const std::string& script, std::size_t lines) : lines_(lines) {
        int report[2];
        // If pipe2 fails, the object has no process and no pipe, and reportedPids returns an empty
        // list, which the callers' size assertions catch.
        if (::pipe2(report, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(report[0]);
            ManualMainQueue queue;
            platform::PosixChildProcesses processes(queue);
            Recorded recorded;
            auto child = processes.spawn(shell(script), recorded.events());
            if (!pumpUntil(
                    queue, [&] { return recorded.lines.size() == lines; }, std::chrono::seconds(10))) {
                ::_exit(1);
            }
            std::string text;
            for (auto& line : recorded.lines) text += line + "\n";
            // The report goes out in a single write, and a short write ends the forked side with
            // status 1, so the parent never sees a partial list presented as complete.
            if (::write(report[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) ::_exit(1);
            while (true) ::pause();
        }
        ::close(report[1]);
        // With the parent's copy of the write end closed, the forked side's death gives EOF (read
        // returns 0), which ends the loop in reportedPids.
        report_ = report[0];
    }
    // killHard sets pid_ to -1 so that the destructor does not signal the same pid a second time.
    ~ChildStartingProcess() {
        if (report_ >= 0) ::close(report_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    ChildStartingProcess(const ChildStartingProcess&) = delete;
    ChildStartingProcess& operator=(const ChildStartingProcess&) = delete;

    // The process ids the script reported, one a line.
    std::vector<pid_t> reportedPids() {
        // Reads until `lines` newlines have arrived, or until poll sees no data for 10 s, or until
        // EOF or an error. It then parses whitespace-separated integers, so "4100\n4101\n" gives
        // {4100, 4101}.
        std::string text;
        char buffer[256];
        pollfd ready{.fd = report_, .events = POLLIN, .revents = 0};
        while (std::count(text.begin(), text.end(), '\n') < static_cast<long>(lines_) && ::poll(&ready, 1, 10000) > 0) {
            auto count = ::read(report_, buffer, sizeof buffer);
            if (count <= 0) break;
            text.append(buffer, static_cast<std::size_t>(count));
        }
        std::vector<pid_t> pids;
        std::istringstream lines(text);
        for (pid_t pid; lines >> pid;) pids.push_back(pid);
        return pids;
    }
    pid_t pid() const { return pid_; }
    // SIGKILL gives the program no chance to run a handler or a destructor, so whatever ends its
    // children cannot depend on them. The waitpid makes sure the program is gone before the test
    // starts checking.
    void killHard() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    std::size_t lines_;
    pid_t pid_ = -1;
    int report_ = -1;
};

// While it lives, poll() on more descriptors than `limit` fails with EINVAL.
class LoweredDescriptorLimit {
public:
    // Only the soft limit is changed. poll rejects an nfds greater than RLIMIT_NOFILE with EINVAL,
    // and that is how the watcher's poll is made to fail.
    explicit LoweredDescriptorLimit(rlim_t limit) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = limit;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~LoweredDescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    LoweredDescriptorLimit(const LoweredDescriptorLimit&) = delete;
    LoweredDescriptorLimit& operator=(const LoweredDescriptorLimit&) = delete;

private:
    rlimit saved_{};
};

class PosixChildProcessesTest : public ::testing::Test {
protected:
    ManualMainQueue queue;
    // Built in place with the queue, which the member order constructs first; tests call reset()
    // on it to destroy it early.
    std::optional<platform::PosixChildProcesses> processes{std::in_place, queue};
    Recorded recorded;
};

TEST_F(PosixChildProcessesTest, LinesAreFramedAcrossReadsAndATrailingPartLineIsDropped) {
    // The sleeps split `{"a":1}` and `{"b":2}` across separate reads. "\n\n" produces an empty
    // line, and "trailing" has no newline before the exit, so it must not appear.
    auto child = processes->spawn(
        shell("printf '{\"a\":'; sleep 0.1; printf '1}\\n{\"b\"'; sleep 0.1; printf ':2}\\n\\n{\"c\":3}\\ntrailing'"),
        recorded.events());
    ASSERT_TRUE(pumpUntil(queue, [&] { return recorded.exit.has_value(); }));
    EXPECT_EQ(recorded.lines, (std::vector<std::string>{"{\"a\":1}", "{\"b\":2}", "", "{\"c\":3}"}));
    EXPECT_EQ(recorded.exit->exitCode, 0);
    EXPECT_FALSE(child->isRunning());
}

TEST_F(PosixChildProcessesTest, TheErrorTailKeepsTheNewestBytes) {
    // 1808 'a's and then 8192 'b's go to stderr. The expected tail is exactly the 8192 'b's, so
    // every earlier byte must have been pushed out of it.
    auto child =
        processes->spawn(shell("head -c 1808 /dev/zero | tr '\\0' a >&2; head -c 8192 /dev/zero | tr '\\0' b >&2; "
                               "exit 3"),
                         recorded.events());
    ASSERT_TRUE(pumpUntil(queue, [&] { return recorded.exit.has_value(); }));
    EXPECT_EQ(recorded.exit->errorTail, std::string(8192, 'b'));
    EXPECT_EQ(recorded.exit->exitCode, 3);
}

TEST_F(PosixChildProcessesTest, ArgumentsAndEnvironmentTravelAsTheyAre) {
    // "sh" becomes $0 and the string with $(…), ';' and quotes becomes $1. It comes back verbatim
    // only if the arguments are passed without a shell reading them, and "unset" shows that HOME
    // was not inherited.
    auto child = processes->spawn(
        ChildProcessLaunch{.executable = "/bin/sh",
                           .arguments = {"-c", "printf '%s|%s|%s\\n' \"$1\" \"$NO_COLOR\" \"${HOME-unset}\"", "sh",
                                         "a b; $(touch /tmp/never) '\""},
                           .environment = {{"NO_COLOR", "1"}}},
        recorded.events());
    ASSERT_TRUE(pumpUntil(queue, [&] { return recorded.exit.has_value(); }));
    EXPECT_EQ(recorded.lines, std::vector<std::string>{"a b; $(touch /tmp/never) '\"|1|unset"});
}

TEST_F(PosixChildProcessesTest, InputLinesReachTheChildAndClosingItEndsIt) {
    auto child = processes->spawn(ChildProcessLaunch{.executable = "/bin/cat", .arguments = {}, .environment = {}},
                                  recorded.events());
    // cat echoes each line, so two echoed lines prove both writes arrived. After closeInput cat
    // sees EOF and exits with 0.
    child->writeLine("{\"id\":1}");
    child->writeLine(std::string(200000, 'x'));  // more than a pipe holds: cat keeps reading
    ASSERT_TRUE(pumpUntil(queue, [&] { return recorded.lines.size() == 2; }));
    EXPECT_EQ(recorded.lines[0], "{\"id\":1}");
    EXPECT_EQ(recorded.lines[1].size(), 200000u);
    EXPECT_TRUE(child->isRunning());
    child->closeInput();
    ASSERT_TRUE(pumpUntil(queue, [&] { return recorded.exit.has_value(); }));
    EXPECT_EQ(recorded.exit->exitCode, 0);
    EXPECT_THROW(child->writeLine("after close"), Error);
}

TEST_F(PosixChildProcessesTest, WritingToAChildThatStoppedReadingIsAnErrorNotASignal) {
    // `exec 0<&-` closes the shell's stdin. Waiting for the exit makes sure no reader is left, so
    // the write meets EPIPE and must throw rather than let SIGPIPE end the test process.
    auto child = processes->spawn(shell("exec 0<&-; sleep 0.2"), recorded.events());
    ASSERT_TRUE(pumpUntil(queue, [&] { return recorded.exit.has_value(); }));
    try {
        child->writeLine("nobody reads this");
        FAIL() << "written";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "Could not write to the Codex process: Broken pipe");
    }
}

TEST_F(PosixChildProcessesTest, AChildThatDoesNotReadNeverBlocksTheWriter) {
    auto child = processes->spawn(shell("sleep 30"), recorded.events());
    std::string megabyte(1024 * 1024, 'x');
    // Eight 1 MiB lines must all be queued without blocking, even though sleep reads none of them.
    auto writes = std::async(std::launch::async, [&] {
        for (int i = 0; i < 8; ++i) child->writeLine(megabyte);  // far more than the pipe holds
    });
    bool returned = writes.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!returned) child->terminate();  // lets a blocked write fail, so that the test ends
    ASSERT_TRUE(returned) << "writeLine waited for the child to read";
    writes.get();

    // One line as long as the whole limit, on top of the megabytes sleep never read, has to be
    // refused.
    std::string tooMuch(ChildProcess::inputQueueLimit, 'y');
    try {
        child->writeLine(tooMuch);
        FAIL() << "queued without bound";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "The Codex process is not reading its input.");
    }
    child->terminate();
    ASSERT_TRUE(pumpUntil(
        queue, [&] { return recorded.exit.has_value(); }, std::chrono::seconds(5)));
}

TEST_F(PosixChildProcessesTest, AStoppedChildThatIgnoresSIGTERMIsKilledAfterTheGraceAndReaped) {
    // The shell ignores SIGTERM and then stops itself. After the grace period only SIGKILL can end
    // it, which the signalNumber check confirms. The 200 ms give the shell time to reach the stop.
    auto child =
        processes->spawn(shell("trap '' TERM; kill -STOP $$; while :; do sleep 0.05; done"), recorded.events());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    child->terminate();
    ASSERT_TRUE(pumpUntil(
        queue, [&] { return recorded.exit.has_value(); }, ChildProcess::terminationGrace + std::chrono::seconds(3)))
        << "the stopped child was left behind";
    EXPECT_EQ(recorded.exit->signalNumber, SIGKILL);
    EXPECT_FALSE(child->isRunning());
}

TEST_F(PosixChildProcessesTest, AnOverlongLineIsDroppedAndReportedInItsPlace) {
    auto launch = shell("printf 'short\\n'; head -c 300000 /dev/zero | tr '\\0' a; printf '\\nafter\\n'");
    // The 300000 'a's are far beyond the 1000-byte limit. Reading must pick up again at the next
    // newline, so "after" still arrives after the marker.
    launch.maximumLineLength = 1000;
    auto child = processes->spawn(launch, recorded.events());
    ASSERT_TRUE(pumpUntil(queue, [&] { return recorded.exit.has_value(); }));
    EXPECT_EQ(recorded.lines, (std::vector<std::string>{"short", "<overlong>", "after"}));
}

TEST_F(PosixChildProcessesTest, TerminateEndsTheChildsWholeGroup) {
    // The shell waits on a background sleep in its group. The exit has to be reported within 5 s
    // with SIGTERM as the shell's cause.
    auto child = processes->spawn(shell("sleep 30 & wait"), recorded.events());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    child->terminate();
    ASSERT_TRUE(pumpUntil(
        queue, [&] { return recorded.exit.has_value(); }, std::chrono::seconds(5)))
        << "the backgrounded sleep kept the pipes open";
    EXPECT_EQ(recorded.exit->signalNumber, SIGTERM);
}

TEST_F(PosixChildProcessesTest, HelpersLeftInTheGroupEndWhenTheChildExitsByItself) {
    struct Case {
        const char* label;
        const char* script;  // starts a helper, prints its pid and exits
    };
    const Case cases[] = {
        {"a helper holding the output", "sleep 30 & echo $!"},
        {"a helper with output of its own", "sleep 30 </dev/null >/dev/null 2>&1 & echo $!"},
        {"a helper ignoring SIGTERM", "(trap '' TERM; exec sleep 30) & echo $!; sleep 0.2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Recorded run;
        auto child = processes->spawn(shell(c.script), run.events());
        ASSERT_TRUE(pumpUntil(
            queue, [&] { return run.exit.has_value(); }, std::chrono::seconds(10)));
        EXPECT_EQ(run.exit->exitCode, 0);
        ASSERT_EQ(run.lines.size(), 1u);
        const pid_t helper = std::stoi(run.lines[0]);
        bool ended = pumpUntil(
            queue, [&] { return processEnded(helper); }, std::chrono::seconds(5));
        // A surviving helper is killed so that it does not outlive the test.
        if (!ended) ::kill(helper, SIGKILL);
        EXPECT_TRUE(ended) << "the helper was left running";
    }
}

TEST_F(PosixChildProcessesTest, AFailingPollNeverHoldsTheCallersOfTheChild) {
    // The shell reports its pid, keeps reading input until EOF, and then prints a final line. That
    // line later shows that watching resumed once poll could work again.
    auto child = processes->spawn(shell("echo $$; cat >/dev/null; echo input ended"), recorded.events());
    ASSERT_TRUE(pumpUntil(queue, [&] { return recorded.lines.size() == 1; }));
    const pid_t pid = std::stoi(recorded.lines[0]);
    child->writeLine("before");
    {
        LoweredDescriptorLimit limit(3);          // the watcher polls four descriptors
        child->writeLine("while polling fails");  // wakes the watcher into the failing poll
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // Asked once the limit is back (the sanitizers need descriptors of their own): a
    // watcher that gave up at the failure still holds what the callers need.
    auto answer = std::async(std::launch::async, [&] {
        bool running = child->isRunning();
        child->writeLine("after");
        return running;
    });
    bool answered = answer.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    // Killing the shell lets the test finish even when a caller is stuck.
    if (!answered) ::kill(pid, SIGKILL);  // frees a watcher stuck waiting for the child
    ASSERT_TRUE(answered) << "the caller waited for the child while the watcher could not poll";
    EXPECT_TRUE(answer.get());
    child->closeInput();
    ASSERT_TRUE(pumpUntil(queue, [&] { return recorded.exit.has_value(); })) << "watching did not resume";
    EXPECT_EQ(recorded.lines.back(), "input ended");
    EXPECT_EQ(recorded.exit->exitCode, 0);
}

TEST(PosixChildProcessesEndWithTheProgram, TheChildsWholeTreeEndsWhenTheProgramIsKilled) {
    struct Case {
        const char* label;
        const char* script;  // reports its own pid and its helper's, and keeps them running
    };
    // The helpers read no input, so its end does not stop them; only a kill does.
    const Case cases[] = {
        {"a launcher waiting for its native program", "echo $$; sleep 30 & echo $!; wait"},
        {"a helper ignoring the hang-up and SIGTERM",
         "echo $$; (trap '' HUP TERM; exec sleep 30) </dev/null & echo $!; wait"},
        {"a launcher that was stopped", "echo $$; sleep 30 & echo $!; kill -STOP $$"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The script reports two pids, its own and its helper's. Once the program is killed, both
        // must end within 5 s.
        ChildStartingProcess program(c.script, 2);
        auto tree = program.reportedPids();
        ASSERT_EQ(tree.size(), 2u) << "the program did not start its child";
        program.killHard();
        bool ended = allEnd(tree, std::chrono::seconds(5));
        // Any survivor is killed after the check, so a failing case still leaves nothing behind.
        for (pid_t pid : tree) ::kill(pid, SIGKILL);
        EXPECT_TRUE(ended) << "part of the child's tree outlived the program";
    }
}

TEST(PosixChildProcessesEndWithTheProgram, TheChildEndsWithTheProgramEvenWithoutItsGuard) {
    // With exec, the one reported pid is the sleep itself.
    ChildStartingProcess program("echo $$; exec sleep 30", 1);
    auto child = program.reportedPids();
    ASSERT_EQ(child.size(), 1u) << "the program did not start its child";
    // Besides the spawned child, the program has exactly one other child, taken here as the guard.
    // That guard is killed first, so the child's end cannot depend on it.
    auto others = childrenOf(program.pid());
    std::erase(others, child[0]);
    ASSERT_EQ(others.size(), 1u) << "no guard";
    ::kill(others[0], SIGKILL);
    program.killHard();
    bool ended = allEnd(child, std::chrono::seconds(5));
    if (!ended) ::kill(child[0], SIGKILL);
    EXPECT_TRUE(ended) << "the child outlived the program";
}

TEST_F(PosixChildProcessesTest, TheChildGetsNoDescriptorOfTheProgramsButItsPipes) {
    // This descriptor is open in the test process without close-on-exec, and the child must not
    // inherit it.
    int leaky = ::open("/dev/null", O_RDONLY);  // as a library opens one, without close-on-exec
    ASSERT_GE(leaky, 3);
    auto child = processes->spawn(shell("echo $$; exec sleep 30"), recorded.events());
    ASSERT_TRUE(pumpUntil(queue, [&] { return recorded.lines.size() == 1; }));
    ::close(leaky);
    const std::string descriptorFolder = "/proc/" + recorded.lines[0] + "/fd";
    // Polled: the loader holds descriptors of its own for a moment; an inherited one stays.
    std::vector<std::string> descriptors;
    pumpUntil(
        queue,
        [&] {
            descriptors.clear();
            // The listing repeats until only 0, 1 and 2 remain; a descriptor inherited through
            // exec would stay, so the final check catches it.
            for (const auto& entry : std::filesystem::directory_iterator(descriptorFolder)) {
                descriptors.push_back(entry.path().filename().string());
            }
            std::sort(descriptors.begin(), descriptors.end());
            return descriptors == std::vector<std::string>{"0", "1", "2"};
        },
        std::chrono::seconds(5));
    EXPECT_EQ(descriptors, (std::vector<std::string>{"0", "1", "2"}));
}

TEST_F(PosixChildProcessesTest, NothingIsReportedAfterTheHandleIsGoneAndEveryChildIsReaped) {
    // Both children report into the same Recorded. quiet's handle is dropped first, so "hello"
    // must never be reported, even after the queue is drained.
    auto stubborn = processes->spawn(shell("trap '' TERM; while :; do sleep 0.05; done"), recorded.events());
    auto quiet = processes->spawn(shell("echo hello; sleep 30"), recorded.events());
    quiet.reset();
    auto started = std::chrono::steady_clock::now();
    // Destruction has to finish within 5 s even though stubborn ignores SIGTERM.
    processes.reset();  // ends both (SIGKILL for the one ignoring SIGTERM) and reaps them
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    queue.runUntilIdle();
    EXPECT_TRUE(recorded.lines.empty());
    errno = 0;
    // ECHILD from waitpid(-1) means the test process has no child left at all, reaped or not.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD) << "a child was left unreaped";
}

TEST_F(PosixChildProcessesTest, AProgramThatCannotStartIsAnErrorWithItsReason) {
    try {
        processes->spawn(ChildProcessLaunch{.executable = "/nonexistent/codex", .arguments = {}, .environment = {}},
                         recorded.events());
        FAIL() << "started";
    } catch (const Error& error) {
        // The message names only the last path component, in curly quotes, followed by the
        // system's text for the errno.
        EXPECT_STREQ(error.what(), "Could not start \u201Ccodex\u201D: No such file or directory");
    }
}

}  // namespace
}  // namespace tandrel
