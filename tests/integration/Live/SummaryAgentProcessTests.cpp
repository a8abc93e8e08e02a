#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "Linux/Posix/PosixChildProcesses.h"
#include "Live/CodexSummaryAgent.h"
#include "Live/LiveSummaryCoordinator.h"
#include "doubles/Assistant/FakeCodexConfiguration.h"
#include "doubles/Assistant/FakeCodexToolLockdown.h"
#include "doubles/Insertion/FakePasteboard.h"
#include "doubles/Live/FakeURLOpener.h"
#include "doubles/Logging/ScopedLogCapture.h"
#include "doubles/Runtime/ManualMainQueue.h"

using namespace tandrel;
using namespace tandrel::testing;

namespace {

// Runs what the child's watcher thread posts until `done` holds (30 s at most).
bool pumpUntil(ManualMainQueue& queue, const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (true) {
        queue.runUntilIdle();
        if (done()) return true;
        // The deadline is checked after `done`, so a result that arrives just before the time-out
        // still counts.
        if (std::chrono::steady_clock::now() > deadline) return false;
        // The 5 ms sleep leaves time for the watcher threads to post without the loop spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

struct LoggedTurn {
    std::string thread;
    std::string text;
};

// The fake app server installed as ~/.local/bin/codex of a temporary HOME.
class FakeAppServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tandrel-summary-XXXXXX";
        // mkdtemp replaces the XXXXXX in `pattern` in place, and that changed array becomes the
        // home path.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        home = pattern;
        std::filesystem::create_directories(home / ".local/bin");
        std::filesystem::copy_file(TANDREL_FAKE_APP_SERVER, home / ".local/bin/codex");
        // owner_all gives the copy read, write and execute rights, so it can be run as a program.
        std::filesystem::permissions(home / ".local/bin/codex", std::filesystem::perms::owner_all);
        for (const char* name : {"HOME", "PATH"}) {
            // Only variables that are set are saved, and TearDown restores just those.
            if (const char* value = std::getenv(name)) saved[name] = value;
        }
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("PATH", "/usr/bin:/bin", 1);
    }
    void TearDown() override {
        // The summary coordinator and the agent it owns are destroyed before the child-process
        // layer they ran on.
        summary.reset();
        processes.reset();
        for (auto& [name, value] : saved) ::setenv(name.c_str(), value.c_str(), 1);
        std::error_code ignored;
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        std::filesystem::remove_all(home, ignored);
    }

    std::vector<LoggedTurn> loggedTurns() const {
        std::vector<LoggedTurn> turns;
        // If no turn was ever logged, the file is missing, the loop never runs and the result is
        // empty.
        std::ifstream log(home / "turns.jsonl");
        for (std::string line; std::getline(log, line);) {
            auto entry = nlohmann::json::parse(line);
            turns.push_back({entry["thread"], entry["text"]});
        }
        return turns;
    }
    void waitForSummary(const std::string& markdown) {
        ASSERT_TRUE(pumpUntil(queue, [&] { return model.summaryMarkdown.get() == markdown; }))
            << "summary: " << model.summaryMarkdown.get();
    }
    // The summary pane shown, its agent started on the stand-in.
    void showSummary() {
        // platform is built here and summary uses it, so showSummary has to run before transcript
        // or refresh.
        platform = std::make_unique<CodexAgentPlatform>(*processes, configuration, toolLockdown, queue,
                                                        home / "SummaryWorkspace");
        summary = std::make_unique<LiveSummaryCoordinator>(
            model, LiveSummaryCoordinator::Services{queue, CodexSummaryAgent::factory(*platform), browser});
        // The pane is marked visible before prepare starts the agent.
        model.isSummaryVisible = true;
        summary->prepare();
    }
    void transcript(const std::string& text) {
        // The model's committed text is set first, then the coordinator is told about the change.
        model.committedText = text;
        summary->transcriptDidChange(text, true);
    }

    ScopedLogCapture capture;
    ManualMainQueue queue;
    std::filesystem::path home;
    std::map<std::string, std::string> saved;
    // It is declared after `queue`, which it is built with.
    std::unique_ptr<platform::PosixChildProcesses> processes = std::make_unique<platform::PosixChildProcesses>(queue);
    FakeCodexConfiguration configuration;
    // The stand-in agent is a script: what the real agent is checked for is tested with it.
    FakeCodexToolLockdown toolLockdown;
    FakePasteboard pasteboard;
    LiveTranscriptModel model{pasteboard};
    FakeURLOpener browser;
    std::unique_ptr<CodexAgentPlatform> platform;
    std::unique_ptr<LiveSummaryCoordinator> summary;
};

std::string words(std::size_t characters) {
    std::string text;
    while (text.size() < characters) text += "word ";
    // Repeats "word " and cuts the result to exactly `characters` characters; for example,
    // words(7) gives "word wo".
    return text.substr(0, characters);
}

}  // namespace

TEST_F(FakeAppServerTest, SendsIncrementsAndHandsTheSummaryToANewThread) {
    showSummary();
    // The agent first has to reach ready, or the assert fails and prints the state's message.
    ASSERT_TRUE(pumpUntil(queue, [&] { return model.summaryState.get() == LiveSummaryState::ready(); }))
        << model.summaryState.get().message;

    transcript("We agreed to ship on Friday.");
    waitForSummary("# Summary 1");
    transcript("We agreed to ship on Friday. Anna writes the notes.");
    waitForSummary("# Summary 2");

    // The recogniser rewrote the start: a new thread gets the summary and the text again.
    transcript("We agree to ship on Monday. Anna writes the notes.");
    waitForSummary("# Summary 3");

    auto turns = loggedTurns();
    ASSERT_EQ(turns.size(), 3u);
    EXPECT_EQ(turns[0].thread, "thread-1");
    EXPECT_NE(turns[0].text.find("Create a living Markdown summary of this transcript."), std::string::npos);
    EXPECT_NE(turns[0].text.find("<new_transcript>\nWe agreed to ship on Friday.\n</new_transcript>"),
              std::string::npos);
    EXPECT_EQ(turns[1].thread, "thread-1");
    // The second turn on the same thread carries only the appended sentence, with no current
    // summary attached.
    EXPECT_NE(turns[1].text.find("<new_transcript>\nAnna writes the notes.\n</new_transcript>"), std::string::npos);
    EXPECT_EQ(turns[1].text.find("<current_summary>"), std::string::npos);
    EXPECT_EQ(turns[2].thread, "thread-2");
    // The new thread gets the previous summary together with the whole rewritten transcript.
    EXPECT_NE(turns[2].text.find("<current_summary>\n# Summary 2\n</current_summary>"), std::string::npos);
    EXPECT_NE(turns[2].text.find("<new_transcript>\nWe agree to ship on Monday. Anna writes the notes.\n"),
              std::string::npos);

    // Past 24000 characters in a thread: a new one, handed the summary.
    std::string longText = "We agree to ship on Monday. Anna writes the notes. " + words(23940);
    transcript(longText);
    waitForSummary("# Summary 4");
    transcript(longText + " One more line.");
    waitForSummary("# Summary 5");
    turns = loggedTurns();
    ASSERT_EQ(turns.size(), 5u);
    EXPECT_EQ(turns[3].thread, "thread-2");
    EXPECT_EQ(turns[4].thread, "thread-3");
    EXPECT_NE(turns[4].text.find("<current_summary>\n# Summary 4\n</current_summary>"), std::string::npos);
    EXPECT_NE(turns[4].text.find("<new_transcript>\nOne more line.\n</new_transcript>"), std::string::npos);

    summary->shutdownClient();
    // After shutdownClient, the coordinator no longer holds an agent.
    EXPECT_FALSE(summary->hasAgent());
}

// An agent that cannot be made to offer the model no tool is never started for the
// summary: the pane shows the sentence, and no turn runs.
TEST_F(FakeAppServerTest, AnAgentThatCannotRunWithoutToolsShowsTheSentenceAndRunsNoTurn) {
    toolLockdown.unsafe = true;
    showSummary();
    ASSERT_TRUE(pumpUntil(queue, [&] { return model.summaryState.get().kind == LiveSummaryState::Kind::unavailable; }))
        << model.summaryState.get().message;
    EXPECT_EQ(model.summaryState.get().message,
              "The AI features cannot run safely with this version of the Codex agent.");
    transcript("We agreed to ship on Friday.");
    summary->refresh();
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // The predicate only turns true after two seconds, so queued work gets that long to start a
    // turn.
    pumpUntil(queue, [&] { return std::chrono::steady_clock::now() > until; });  // what would run, runs
    EXPECT_EQ(model.summaryState.get().kind, LiveSummaryState::Kind::unavailable);
    EXPECT_FALSE(std::filesystem::exists(home / "turns.jsonl")) << "a turn ran";
}
