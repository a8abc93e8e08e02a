/*
 * Integration tests run PosixProcessLauncher against real programs. They cover lookup on PATH for
 * bare names only, the signal state a child starts with, arguments reaching the child untouched by
 * any shell, and the error reported when nothing can start. The signal test has sh write its own
 * /proc/self/status signal lines and the odd argument to a temporary file, then create a ".done"
 * marker. readWhenPresent waits for that marker before reading.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Linux/Posix/PosixProcessLauncher.h"
#include "Runtime/Error.h"

using namespace tandrel;
using namespace tandrel::platform;

namespace {

// Polls up to 500 times at 10 ms, about 5 seconds, and reads the file anyway afterwards. A child
// that never wrote gives an empty string, which the caller asserts against.
std::string readWhenPresent(const std::filesystem::path& file) {
    for (int i = 0; i < 500; ++i) {
        if (std::filesystem::exists(file.string() + ".done")) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Parses the hexadecimal mask after "Field:", with stoull skipping the tab before it. A missing
// field returns all bits set, so the checks on it fail instead of passing.
unsigned long long maskField(const std::string& status, const std::string& field) {
    auto at = status.find(field + ":");
    if (at == std::string::npos) return ~0ull;
    return std::stoull(status.substr(at + field.size() + 1), nullptr, 16);
}

TEST(PosixProcessLauncher, FindsProgramsOnThePathOnly) {
    PosixProcessLauncher launcher;
    auto shell = launcher.findExecutable("sh");
    ASSERT_TRUE(shell.has_value());
    EXPECT_TRUE(std::filesystem::path(*shell).is_absolute());
    // A name with a slash, absolute or relative, is refused even though /bin/sh exists.
    EXPECT_FALSE(launcher.findExecutable("/bin/sh").has_value());
    EXPECT_FALSE(launcher.findExecutable("../sh").has_value());
    EXPECT_FALSE(launcher.findExecutable("tandrel-no-such-program").has_value());
    EXPECT_FALSE(launcher.findExecutable("").has_value());
}

TEST(PosixProcessLauncher, ChildStartsWithTheSignalsTheProgramBlockedAndIgnoredReset) {
    // As the program runs: termination signals blocked, SIGPIPE ignored.
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGHUP);
    // Reproduces the program's signal state while the child starts. Both the mask and SIGPIPE's
    // handler are put back after the child's report has been read.
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    auto previousPipe = std::signal(SIGPIPE, SIG_IGN);

    auto out = std::filesystem::temp_directory_path() / ("tandrel-spawn-" + std::to_string(getpid()));
    std::filesystem::remove(out);
    std::filesystem::remove(out.string() + ".done");
    PosixProcessLauncher launcher;
    // Arguments travel as they are: the quote and the semicolon are not shell syntax.
    launcher.launch(
        *launcher.findExecutable("sh"),
        {"-c", "grep -E '^Sig(Blk|Ign)' /proc/self/status > \"$1\"; echo \"$2\" >> \"$1\"; touch \"$1.done\"", "sh",
         out.string(), "it's; not a command"});
    auto status = readWhenPresent(out);

    std::signal(SIGPIPE, previousPipe);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);

    ASSERT_FALSE(status.empty());
    EXPECT_EQ(maskField(status, "SigBlk"), 0ull) << status;
    // Signal n is bit n-1 of the mask: SIGPIPE, 13 on Linux, is bit 12.
    EXPECT_EQ(maskField(status, "SigIgn") & (1ull << (SIGPIPE - 1)), 0ull) << status;
    EXPECT_NE(status.find("it's; not a command"), std::string::npos);
    std::filesystem::remove(out);
    std::filesystem::remove(out.string() + ".done");
}

TEST(PosixProcessLauncher, ReportsWhatCannotStart) {
    PosixProcessLauncher launcher;
    try {
        launcher.launch("/nonexistent/gnome-control-center", {"sound"});
        FAIL() << "no error";
    } catch (const Error& error) {
        // The message is the system's text for ENOENT, which is raised because the program file
        // does not exist.
        EXPECT_STREQ(error.what(), "No such file or directory");
    }
}

}  // namespace
