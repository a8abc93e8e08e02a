/*
 * Tests TranscriptCleanupService against ScriptedCodexAgent, a scripted agent process on a
 * ManualMainQueue. Results arrive only when the test runs the queue. The tests read the lines
 * written to the child process to check the order of requests, and handleDestroyed to check that
 * the process was ended. They cover success, refusal, cancellation, a missing executable, an agent
 * that cannot be locked down, and a crash. A last test checks that CodexCapabilityModel runs its
 * check on creation and on each recheck.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Assistant/CodexCapabilityModel.h"
#include "Assistant/TranscriptCleanupService.h"
#include "doubles/Assistant/CodexOutcome.h"
#include "doubles/Assistant/ScriptedCodexAgent.h"
#include "doubles/Logging/ScopedLogCapture.h"
#include "doubles/Runtime/ManualMainQueue.h"

namespace tandrel {
namespace {

using nlohmann::json;
using testing::Outcome;

// Members initialise in declaration order, which this order relies on: the agent takes the queue,
// and the service takes the agent's platform.
class TranscriptCleanupServiceTest : public ::testing::Test {
protected:
    testing::ManualMainQueue queue;
    testing::ScriptedCodexAgent agent{queue};
    TranscriptCleanupService service{agent.platform};
};

TEST_F(TranscriptCleanupServiceTest, ACleanupRunsItsOwnAgentFromStartToStop) {
    // The scripted answer has padding, and the result "Hello, world." shows that the cleaned text
    // is trimmed.
    agent.answers["transcript"] = "  Hello, world.  ";
    Outcome<std::string> cleaned;
    service.clean("helo wrld", "", cleaned.completion());
    queue.runUntilIdle();
    EXPECT_EQ(cleaned.value(), "Hello, world.");
    auto& child = agent.processes.last();
    // The five methods are written in this order; index 2 (account/read) and index 4 (turn/start)
    // are parsed below.
    EXPECT_EQ(child.writtenMethods(),
              (std::vector<std::string>{"initialize", "initialized", "account/read", "thread/start", "turn/start"}));
    auto account = json::parse(child.writtenLines[2]);
    EXPECT_EQ(account["params"]["refreshToken"], false);
    auto turn = json::parse(child.writtenLines[4]);
    auto text = turn["params"]["input"][0]["text"].get<std::string>();
    EXPECT_NE(text.find("<additional_context>\n\n</additional_context>"), std::string::npos);
    EXPECT_NE(text.find("<transcript>\nhelo wrld\n</transcript>"), std::string::npos);
    EXPECT_TRUE(child.handleDestroyed) << "the agent process is ended";

    // A second call starts a second child instead of reusing the first.
    service.clean("again", "", Outcome<std::string>().completion());
    queue.runUntilIdle();
    EXPECT_EQ(agent.processes.children.size(), 2u) << "each cleanup starts an agent of its own";
}

TEST_F(TranscriptCleanupServiceTest, WithoutAChatGPTAccountItRefusesAndEndsTheAgent) {
    // Both an API-key account and an absent account type give the same refusal, the process is
    // ended, and thread/start is never written.
    for (std::optional<std::string> account : {std::optional<std::string>("apiKey"), std::optional<std::string>()}) {
        agent.accountType = account;
        Outcome<std::string> cleaned;
        service.clean("text", "ctx", cleaned.completion());
        queue.runUntilIdle();
        EXPECT_EQ(cleaned.error(), "Connect ChatGPT from the live Summary sidebar before using AI cleanup.");
        EXPECT_TRUE(agent.processes.last().handleDestroyed);
        auto methods = agent.processes.last().writtenMethods();
        EXPECT_EQ(std::count(methods.begin(), methods.end(), "thread/start"), 0);
    }
}

// With completeTurns false the turn never finishes, so cancel arrives while the turn is open.
// cancel ends the process at once, and the error is delivered only when the queue runs.
TEST_F(TranscriptCleanupServiceTest, CancellingDuringTheTurnStopsTheAgent) {
    agent.completeTurns = false;
    Outcome<std::string> cleaned;
    auto run = service.clean("text", "", cleaned.completion());
    queue.runUntilIdle();
    EXPECT_FALSE(cleaned.done());
    run.cancel();
    EXPECT_TRUE(agent.processes.last().handleDestroyed);
    queue.runUntilIdle();
    EXPECT_EQ(cleaned.error(), "Codex App Server stopped unexpectedly.");
    run.cancel();  // idempotent, also after the end
}

// The missing executable is reported through the queue, not inside clean, and no child process is
// created.
TEST_F(TranscriptCleanupServiceTest, WithoutAnExecutableNothingIsLaunched) {
    agent.uninstall();
    Outcome<std::string> cleaned;
    service.clean("text", "", cleaned.completion());
    EXPECT_FALSE(cleaned.done());
    queue.runUntilIdle();
    EXPECT_EQ(cleaned.error(), "Codex CLI was not found. Install or update Codex, then try again.");
    EXPECT_TRUE(agent.processes.children.empty());
}

// With the lockdown marked unsafe, the run stops before any process exists, so no turn can start.
TEST_F(TranscriptCleanupServiceTest, AnAgentThatCannotBeLockedDownGetsTheSentenceAndNoTurn) {
    agent.toolLockdown.unsafe = true;
    Outcome<std::string> cleaned;
    service.clean("text", "", cleaned.completion());
    queue.runUntilIdle();
    EXPECT_EQ(cleaned.error(), "The AI features cannot run safely with this version of the Codex agent.");
    EXPECT_TRUE(agent.processes.children.empty());
    EXPECT_EQ(agent.turnsStarted, 0);
}

// The child's error output "Error: out of memory\n" appears without its trailing newline in both
// the error and the log line.
TEST_F(TranscriptCleanupServiceTest, AnAgentThatDiesFailsTheCleanupWithItsErrorOutput) {
    testing::ScopedLogCapture log;
    agent.completeTurns = false;
    Outcome<std::string> cleaned;
    service.clean("private words", "", cleaned.completion());
    queue.runUntilIdle();
    agent.processes.last().exit("Error: out of memory\n", 1);
    queue.runUntilIdle();
    EXPECT_EQ(cleaned.error(), "Codex App Server stopped unexpectedly: Error: out of memory");
    EXPECT_TRUE(log.contains("AI cleanup failed: Codex App Server stopped unexpectedly: Error: out of memory"));
    EXPECT_FALSE(log.contains("private words")) << "the transcript stays out of the log";
}

// The check runs once in the constructor and once in recheck, so checks ends at 2. Subscribing
// does not replay the current true, so heard holds only the change to false.
TEST(CodexCapabilityModel, IsCheckedWhenCreatedAndOnEveryRecheck) {
    bool installed = true;
    int checks = 0;
    CodexCapabilityModel model([&] {
        ++checks;
        return installed;
    });
    EXPECT_TRUE(model.isAvailable.get());
    std::vector<bool> heard;
    auto subscription = model.isAvailable.subscribe([&](bool available) { heard.push_back(available); });
    installed = false;
    EXPECT_FALSE(model.recheck());
    EXPECT_EQ(heard, std::vector<bool>{false});
    EXPECT_EQ(checks, 2);
}

}  // namespace
}  // namespace tandrel
