/*
 * Tests for the diagnostics log, which records each transcription run as lines in a shared
 * temporary file. A helper reads that file back from the in-memory file store and splits it at
 * line feeds. The tests check string quoting, the line format under a virtual clock, that write
 * failures never reach the caller, and that concurrent writers never interleave within a line.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Transcription/TranscriptionDiagnostics.h"
#include "doubles/Audio/InMemoryTemporaryFiles.h"
#include "doubles/Runtime/VirtualClock.h"

using namespace tandrel;
using namespace tandrel::testing;

namespace {

// Reads the log file and splits it into lines without their feeds; when no file exists yet, it
// reads an empty path.
std::vector<std::string> lines(const InMemoryTemporaryFiles& files) {
    auto bytes = files.contents(files.files().empty()
                                    ? std::filesystem::path{}
                                    : std::filesystem::path("/private-tmp") / TranscriptionDiagnostics::fileName);
    std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::vector<std::string> out;
    std::size_t start = 0;
    for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    EXPECT_EQ(start, text.size()) << "every entry ends with a line feed";
    return out;
}

TEST(TranscriptionDiagnostics, QuotesStringsInTheirDebugForm) {
    struct Case {
        std::string text;
        std::string quoted;
    };
    const std::vector<Case> cases = {
        {"", R"("")"},
        {"/home/me/talk.m4a", R"("/home/me/talk.m4a")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"it's", R"("it\'s")"},
        {"C:\\dir", R"("C:\\dir")"},
        {std::string("a\0b", 3), R"("a\0b")"},
        {"tab\tline\nreturn\r", R"("tab\tline\nreturn\r")"},
        {"bell\x07 escape\x1b", R"("bell\u{7} escape\u{1B}")"},
        {"next\u0085line\u2028sep", R"("next\u{85}line\u{2028}sep")"},
        {"zero\u200bwidth", R"("zero\u{200B}width")"},
        {"caf\u00e9 \U0001F44D", "\"caf\u00e9 \U0001F44D\""},
        {"bad\xff byte", "\"bad\uFFFD byte\""},
    };
    for (auto& c : cases) EXPECT_EQ(TranscriptionDiagnostics::quoted(c.text), c.quoted) << c.quoted;
}

TEST(TranscriptionDiagnostics, WritesOneLinePerEntryWithTimeAndRunIdentifier) {
    InMemoryTemporaryFiles files;
    // The 999 ms past the second are dropped, not rounded, so the stamps read :20 and, 61 seconds
    // on, :21.
    VirtualClock clock(WallTime(std::chrono::seconds(1'700'000'000)) + std::chrono::milliseconds(999));
    TranscriptionDiagnostics diagnostics(files, clock);

    diagnostics.append("0C1D2E3F-0000-4000-8000-000000000001", "BEGIN file=\"/a\"");
    clock.advance(seconds(61));
    diagnostics.append("0C1D2E3F-0000-4000-8000-000000000001", "END");

    EXPECT_THAT(lines(files), ::testing::ElementsAre(
                                  "[2023-11-14T22:13:20Z] [0C1D2E3F-0000-4000-8000-000000000001] BEGIN file=\"/a\"",
                                  "[2023-11-14T22:14:21Z] [0C1D2E3F-0000-4000-8000-000000000001] END"));
}

TEST(TranscriptionDiagnostics, AFailingFileChangesNothingForTheCaller) {
    InMemoryTemporaryFiles files;
    VirtualClock clock;
    TranscriptionDiagnostics diagnostics(files, clock);
    // Writes fail from the first byte, and then creating the file fails; append swallows both.
    files.failures.failWritesAfter = 0;
    EXPECT_NO_THROW(diagnostics.append("ID", "END"));
    files.failures = {};
    files.failures.create = true;
    EXPECT_NO_THROW(diagnostics.append("ID", "END"));
}

TEST(TranscriptionDiagnostics, ParallelAppendsFromSeveralInstancesStayWholeLines) {
    InMemoryTemporaryFiles files;
    VirtualClock clock;
    std::vector<std::thread> threads;
    // Four writers, each with its own instance, append 50 lines each, 200 in all. The regex
    // accepts only one letter repeated, so a line mixing two writers' text fails.
    for (int writer = 0; writer < 4; ++writer) {
        threads.emplace_back([&files, &clock, writer] {
            TranscriptionDiagnostics diagnostics(files, clock);
            for (int entry = 0; entry < 50; ++entry) {
                diagnostics.append("RUN-" + std::to_string(writer), "result=" + std::string(200, 'a' + writer));
            }
        });
    }
    for (auto& thread : threads) thread.join();

    auto written = lines(files);
    ASSERT_EQ(written.size(), 200u);
    for (auto& line : written) {
        EXPECT_THAT(line, ::testing::MatchesRegex(R"(\[.*\] \[RUN-[0-3]\] result=(a+|b+|c+|d+))"));
    }
}

}  // namespace
