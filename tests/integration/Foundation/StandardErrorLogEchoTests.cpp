/*
 * Tests StandardErrorLogEcho: how it writes log lines to a descriptor, and its isWanted decision.
 * The writes go through a pipe whose read end readAvailable drains without blocking. That lets
 * each test check exactly which bytes were written, and that writing after the reader is gone
 * neither blocks nor kills the test process.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "Linux/Posix/StandardErrorLogEcho.h"

using tandrel::platform::StandardErrorLogEcho;

namespace {

// Reads until read returns 0 (end) or -1. On a non-blocking pipe, -1 with EAGAIN means it is
// empty, so this returns what was written so far without waiting.
std::string readAvailable(int descriptor) {
    std::string text;
    char buffer[256];
    ssize_t count;
    while ((count = ::read(descriptor, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(count));
    return text;
}

}  // namespace

TEST(StandardErrorLogEcho, WritesEachLineWholeWithItsLineBreak) {
    int pipeEnds[2];
    // O_NONBLOCK on both ends: reads stop when the pipe is empty, and the echo's writes cannot
    // stall.
    ASSERT_EQ(::pipe2(pipeEnds, O_NONBLOCK), 0);
    StandardErrorLogEcho echo(pipeEnds[1]);
    echo.writeLine("[2026-01-01 00:00:00.000] [ERROR] [App] a.cpp:1 f() - first");
    echo.writeLine("");
    // The empty line still produces its own "\n", so the output ends with two line breaks.
    EXPECT_EQ(readAvailable(pipeEnds[0]), "[2026-01-01 00:00:00.000] [ERROR] [App] a.cpp:1 f() - first\n\n");
    ::close(pipeEnds[0]);
    // With SIGPIPE ignored, a write to a pipe with no reader fails with EPIPE instead of ending
    // the process.
    std::signal(SIGPIPE, SIG_IGN);                 // as the program does
    echo.writeLine("nobody reads this any more");  // must neither block nor end the process
    ::close(pipeEnds[1]);
}

TEST(StandardErrorLogEcho, IsWantedOnATerminalOrWhenAskedFor) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // A pipe is no terminal, so the echo is wanted only when the first argument asks for it.
    EXPECT_FALSE(StandardErrorLogEcho::isWanted(false, pipeEnds[1]));
    EXPECT_TRUE(StandardErrorLogEcho::isWanted(true, pipeEnds[1]));
    int primary = -1, secondary = -1;
    ASSERT_EQ(::openpty(&primary, &secondary, nullptr, nullptr, nullptr), 0);
    // The pty's secondary end is a terminal, so the echo is wanted even without being asked.
    EXPECT_TRUE(StandardErrorLogEcho::isWanted(false, secondary));
    for (int descriptor : {pipeEnds[0], pipeEnds[1], primary, secondary}) ::close(descriptor);
}
