/*
 * Checks the text and routing of log lines. Each line is formatted as bracketed time, level and
 * category, then the last path component of the source file, the line, the function and the
 * message. The line is stored in a capture ring holding the newest thousand lines, passed to the
 * system log as data with subsystem and category, and echoed where an echo is given. A virtual
 * clock fixes the time, and UtcTimeZone pins the zone so the expected stamps hold on any machine.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "Logging/Logger.h"
#include "doubles/Logging/RecordingLogEcho.h"
#include "doubles/Logging/ScopedLogCapture.h"
#include "doubles/Runtime/VirtualClock.h"

using namespace tandrel;
using tandrel::testing::ScopedLogCapture;
using tandrel::testing::VirtualClock;

namespace {

// Sets TZ to UTC for its lifetime and calls tzset so local time conversions see it. The destructor
// restores the earlier value, and removes the variable when nothing was saved.
class UtcTimeZone {
public:
    UtcTimeZone() {
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    ~UtcTimeZone() {
        if (saved_.empty())
            unsetenv("TZ");
        else
            setenv("TZ", saved_.c_str(), 1);
        tzset();
    }

private:
    std::string saved_;
};

}  // namespace

TEST(Logger, FormatsTheLineExactly) {
    UtcTimeZone utc;
    VirtualClock clock(WallTime(std::chrono::milliseconds(1'767'225'599'987)));  // 2025-12-31 23:59:59.987 UTC
    ScopedLogCapture capture(clock);
    Logger logger(LogCategory::audio);
    // Only the part after the last slash is kept, a path with no slash is kept whole, and an empty
    // message still ends in " - ".
    logger.log(LogLevel::error, "Device lost", "/src/Audio/AudioRecorder.cpp", "startRecording()", 42);
    logger.log(LogLevel::info, "", "NoSlash.cpp", "f()", 7);
    logger.log(LogLevel::debug, "d", "a/b/c.cpp", "g()", 1);
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0],
              "[2025-12-31 23:59:59.987] [ERROR] [Audio] AudioRecorder.cpp:42 startRecording() - Device lost");
    EXPECT_EQ(lines[1], "[2025-12-31 23:59:59.987] [INFO] [Audio] NoSlash.cpp:7 f() - ");
    EXPECT_EQ(lines[2], "[2025-12-31 23:59:59.987] [DEBUG] [Audio] c.cpp:1 g() - d");
}

TEST(Logger, TimeStampsStayGregorianWithAsciiDigitsWhateverTheLocale) {
    UtcTimeZone utc;
    for (const char* name : {"ar_SA.UTF-8", "th_TH.UTF-8", "fa_IR.UTF-8"}) {
        // Resets the C++ global locale each round. setlocale may fail when the locale is missing,
        // and the expected line is the same either way.
        std::locale::global(std::locale::classic());
        std::setlocale(LC_ALL, name);  // may be missing here; the line must not depend on it anyway
        VirtualClock clock(WallTime(std::chrono::seconds(1'700'000'000)));
        ScopedLogCapture capture(clock);
        Logger(LogCategory::app).log(LogLevel::info, "m", "f.cpp", "f()", 1);
        EXPECT_EQ(capture.lines().at(0), "[2023-11-14 22:13:20.000] [INFO] [App] f.cpp:1 f() - m");
    }
    // Restores the C locale so later tests do not inherit one of these locales.
    std::setlocale(LC_ALL, "C");
}

TEST(Logger, SendsTheMessageAloneToTheSystemLogAsData) {
    ScopedLogCapture capture;
    Logger logger(LogCategory::hotkey);
    // Format directives in the message must reach the system log literally and never be
    // interpreted.
    logger.error("%s%n %d");
    auto records = capture.systemLog.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, "%s%n %d");
    EXPECT_EQ(records[0].subsystem, "com.orvanta.Tandrel");
    EXPECT_EQ(records[0].category, "Hotkey");
    EXPECT_EQ(records[0].level, LogLevel::error);
}

TEST(Logger, DisabledSystemLogLevelsStillReachTheRing) {
    ScopedLogCapture capture;
    // With debug switched off in the system log, the line still lands in the ring.
    capture.systemLog.debugEnabled = false;
    Logger(LogCategory::models).debug("quiet");
    EXPECT_TRUE(capture.systemLog.records().empty());
    EXPECT_TRUE(capture.contains("[DEBUG] [Models]"));
}

TEST(Logger, TheRingKeepsTheNewestThousandLines) {
    ScopedLogCapture capture;
    Logger logger(LogCategory::app);
    for (int i = 1; i <= 1001; ++i) logger.info("line " + std::to_string(i));
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1000u);
    EXPECT_TRUE(lines.front().ends_with(" - line 2"));
    EXPECT_TRUE(lines.back().ends_with(" - line 1001"));
}

TEST(Logger, UsesTheCallersSourcePlace) {
    ScopedLogCapture capture;
    // The default source place is the call site, so this call must stay two lines above the
    // __LINE__ expectation.
    Logger(LogCategory::settings).info("here");
    auto line = capture.lines().at(0);
    EXPECT_NE(line.find("] LoggerTests.cpp:" + std::to_string(__LINE__ - 2) + " "), std::string::npos) << line;
}

TEST(Logger, EchoesEachFormattedLineWhereOneIsGiven) {
    UtcTimeZone utc;
    VirtualClock clock(WallTime(std::chrono::seconds(1'700'000'000)));
    tandrel::testing::RecordingLogEcho echo;
    ScopedLogCapture capture(clock, &echo);
    capture.systemLog.debugEnabled = false;
    Logger logger(LogCategory::hotkey);
    logger.log(LogLevel::error, "Failed to create event tap.", "/src/Hotkey/HotkeyManager.cpp", "start()", 9);
    // The debug line is echoed even though the system log skips it, so the echo and the ring match
    // line for line.
    logger.log(LogLevel::debug, "quiet in the system log", "x.cpp", "f()", 1);
    EXPECT_EQ(echo.lines(), capture.lines());
    ASSERT_EQ(echo.lines().size(), 2u);
    EXPECT_EQ(echo.lines()[0],
              "[2023-11-14 22:13:20.000] [ERROR] [Hotkey] HotkeyManager.cpp:9 start() - Failed to create event tap.");
}
