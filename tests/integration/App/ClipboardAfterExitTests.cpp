#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"

// The X11 clipboard belongs to its owner and goes when the owner exits: a text the
// program leaves on it must outlive the program, with and without a clipboard manager.

namespace {

using tandrel::testing::ChildProcess;
constexpr auto childTimeout = std::chrono::seconds(10);

std::string clipboardText() {
    FILE* xclip = popen("xclip -o -selection clipboard 2>/dev/null", "r");
    std::string text;
    char buffer[256];
    while (auto n = fread(buffer, 1, sizeof buffer, xclip)) text.append(buffer, n);
    pclose(xclip);
    return text;
}

bool processEnds(pid_t pid) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (kill(pid, 0) != 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Another application copies something: it becomes the clipboard's owner.
struct OtherApplication {
    OtherApplication() {
        display = XOpenDisplay(nullptr);
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False), window, CurrentTime);
        XSync(display, False);
    }
    ~OtherApplication() { XCloseDisplay(display); }
    Display* display;
    Window window;
};

}  // namespace

TEST(ClipboardAfterExit, WithoutAManagerAKeeperServesTheTextUntilAnotherApplicationTakesTheClipboard) {
    ChildProcess probe({PROBE, "kept words \u2014 \u00e9t\u00e9"});
    auto keeper = probe.readLine(childTimeout).value_or("<end>");
    ASSERT_EQ(probe.wait(childTimeout), 0);
    ASSERT_NE(keeper, "none");
    ASSERT_NE(keeper, "<end>");

    EXPECT_EQ(clipboardText(), "kept words \u2014 \u00e9t\u00e9");
    EXPECT_EQ(clipboardText(), "kept words \u2014 \u00e9t\u00e9");  // served for as long as needed

    OtherApplication other;
    EXPECT_TRUE(processEnds(std::stoi(keeper)));
}

// The keeper holds nothing of the program's standard streams: whoever reads the
// program's output (a terminal, a pipe) sees it end when the program ends.
TEST(ClipboardAfterExit, TheKeeperHoldsNoneOfTheProgramsOutput) {
    int errors[2];
    ASSERT_EQ(pipe(errors), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(errors[1], STDERR_FILENO);
        dup2(errors[1], STDOUT_FILENO);
        close(errors[0]);
        close(errors[1]);
        execl(PROBE, PROBE, "streams", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(errors[1]);
    std::string output;
    char buffer[256];
    bool ended = false;  // every writer is gone
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        pollfd readable{errors[0], POLLIN, 0};
        if (poll(&readable, 1, 100) <= 0) continue;
        auto n = read(errors[0], buffer, sizeof buffer);
        if (n <= 0) {
            ended = true;
        } else {
            output.append(buffer, static_cast<std::size_t>(n));
        }
    }
    close(errors[0]);
    EXPECT_TRUE(ended) << "the program's output stayed open after it ended";
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_NE(output.find_first_of("0123456789"), std::string::npos) << output;
    auto keeper = std::stoi(output.substr(output.find_first_of("0123456789")));
    OtherApplication other;
    EXPECT_TRUE(processEnds(keeper));
}

TEST(ClipboardAfterExit, WithAManagerTheManagerKeepsTheText) {
    ChildProcess manager({STANDIN});
    ASSERT_EQ(manager.readLine(childTimeout), "ready");

    ChildProcess probe({PROBE, "managed words"});
    EXPECT_EQ(probe.readLine(childTimeout), "none");  // the manager saves it: no keeper
    ASSERT_EQ(probe.wait(childTimeout), 0);

    EXPECT_EQ(clipboardText(), "managed words");
    kill(manager.pid(), SIGTERM);
    manager.wait(childTimeout);
}
