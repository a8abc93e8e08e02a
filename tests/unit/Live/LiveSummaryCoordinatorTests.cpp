/*
 * Tests the coordinator that keeps a running summary of the live transcript through a summary
 * agent. It covers starting and signing in the agent, deciding when to send which part of the
 * transcript, and which thread that part goes to. The fixture drives it as the live coordinator
 * would: it sets the model's visibility and committed text, calls prepare, transcriptDidChange or
 * contextDidChange, then drains the manual main queue, and advances that queue's timers. Every
 * summaryState value is collected in seen, so a test can check that no failure showed in between.
 * The fake agent records each turn's delta, threadID and existingSummary.
 */
#include <gtest/gtest.h>

#include "Live/LiveSummaryCoordinator.h"
#include "Text/CharacterText.h"
#include "Transcription/TranscriptText.h"
#include "doubles/Insertion/FakePasteboard.h"
#include "doubles/Live/FakeSummaryAgent.h"
#include "doubles/Live/FakeURLOpener.h"
#include "doubles/Logging/ScopedLogCapture.h"
#include "doubles/Runtime/ManualMainQueue.h"

using namespace tandrel;
using namespace tandrel::testing;

namespace {

using Kind = LiveSummaryState::Kind;

// This repeats "word " and cuts the result to exactly the requested byte count. words(79) ends in
// "word", while words(80) is sixteen full "word " pieces ending in a space, which is why expected
// deltas are trimmed. A longer call extends a shorter one, so the difference between two calls is
// the new tail.
std::string words(std::size_t characters) {
    std::string text;
    while (text.size() < characters) text += "word ";
    return text.substr(0, characters);
}

struct SummaryFixture : ::testing::Test {
    SummaryFixture() {
        states = model.summaryState.subscribe([this](const LiveSummaryState& state) { seen.push_back(state); });
    }

    // Shows the sidebar as the live coordinator does and lets the preparation finish.
    void show() {
        model.isSummaryVisible = true;
        // The visibility is set before prepare; HiddenSidebarOnlyRecordsTheTranscript shows that
        // nothing is started while it is false.
        summary.prepare();
        queue.runUntilIdle();
    }
    void hide() {
        // Hiding stops the agent and puts the state back to idle, the same two steps the live
        // coordinator is expected to take when the sidebar closes.
        model.isSummaryVisible = false;
        summary.shutdownClient();
        model.summaryState = LiveSummaryState::idle();
        queue.runUntilIdle();
    }
    void transcript(const std::string& text, bool force = false) {
        // The model is updated before the call because the coordinator also reads committedText on
        // its own; the sign-in test relies on that.
        model.committedText = text;
        summary.transcriptDidChange(text, force);
        queue.runUntilIdle();
    }
    FakeSummaryAgent& agent() { return agents.last(); }
    // The whole history is scanned, so a failure that was shown and then replaced still counts.
    bool sawFailure() const {
        for (auto& state : seen) {
            if (state.is(Kind::failed) || state.is(Kind::unavailable)) return true;
        }
        return false;
    }

    ScopedLogCapture capture;
    ManualMainQueue queue;
    FakePasteboard pasteboard;
    LiveTranscriptModel model{pasteboard};
    FakeSummaryAgents agents{queue};
    FakeURLOpener browser;
    LiveSummaryCoordinator summary{model, {queue, agents.factory(), browser}};
    std::vector<LiveSummaryState> seen;
    Subscription states;
};

TEST_F(SummaryFixture, PreparationEndsInTheAccountsState) {
    show();
    EXPECT_EQ(seen.front(), LiveSummaryState::checking());
    EXPECT_EQ(model.summaryState.get(), LiveSummaryState::ready());

    hide();
    // configure runs on the next agent the factory makes, so it has to be set before show()
    // prepares a new one.
    agents.configure = [](FakeSummaryAgent& agent) { agent.account = std::nullopt; };
    show();
    EXPECT_EQ(model.summaryState.get(), LiveSummaryState::signedOut());

    hide();
    agents.configure = [](FakeSummaryAgent& agent) {
        agent.startFailure = std::make_exception_ptr(Error("No such file or directory"));
    };
    show();
    EXPECT_EQ(model.summaryState.get(), LiveSummaryState::failed("No such file or directory"));

    hide();
    // A missing executable is expected to be reported as unavailable, a different kind from
    // failed, and with an install hint.
    agents.executableFound = false;
    show();
    EXPECT_EQ(model.summaryState.get(),
              LiveSummaryState::unavailable("Codex CLI was not found. Install or update Codex, then try again."));
}

TEST_F(SummaryFixture, NoRequestBeforeTheHandshakeFinished) {
    // holdStart keeps the agent's start pending until finishStart is called, so connectChatGPT
    // arrives in the middle of the handshake.
    agents.configure = [](FakeSummaryAgent& agent) { agent.holdStart = true; };
    model.isSummaryVisible = true;
    summary.prepare();
    summary.connectChatGPT();  // a second caller while the start runs
    queue.runUntilIdle();
    // The sign-in is expected to wait for the handshake: no account read, no browser request and
    // no second agent until the start finishes.
    EXPECT_EQ(agent().accountReads, 0);
    EXPECT_TRUE(browser.requested.empty());
    EXPECT_EQ(agents.made.size(), 1u);
    agent().finishStart();
    queue.runUntilIdle();
    EXPECT_EQ(browser.requested.size(), 1u);
    EXPECT_EQ(model.summaryState.get(), LiveSummaryState::signingIn());
}

TEST_F(SummaryFixture, UnforcedUpdatesWaitThirtySecondsForEightyNewCharacters) {
    show();
    // 79 characters are one short of the 80 needed, so the 30-second timer fires without a turn
    // and is armed again.
    transcript(words(79));
    queue.advance(seconds(30));
    EXPECT_TRUE(agent().turns.empty());
    EXPECT_EQ(queue.delayedCount(), 1u);  // armed again

    // The re-armed timer is not restarted by the new text; it fires 30 seconds after it was armed,
    // hence 29 plus 1.
    transcript(words(80));  // the pending timer stays
    queue.advance(seconds(29));
    EXPECT_TRUE(agent().turns.empty());
    queue.advance(seconds(1));
    ASSERT_EQ(agent().turns.size(), 1u);
    EXPECT_EQ(agent().turns[0].delta, trimmingWhitespace(words(80)));
    EXPECT_EQ(agent().turns[0].existingSummary, "");  // a new thread gets the (empty) summary
    // The model shows the fake agent's default answer, and the state goes back to ready once the
    // turn completes.
    EXPECT_EQ(model.summaryMarkdown.get(), "# Summary");
    EXPECT_EQ(model.summaryState.get(), LiveSummaryState::ready());

    // Forced: at once, with only what was added since.
    transcript(words(80) + " more", true);
    ASSERT_EQ(agent().turns.size(), 2u);
    // Only " more" beyond the 80 summarised characters is sent, trimmed. existingSummary is
    // nullopt because thread-1 already holds the summary.
    EXPECT_EQ(agent().turns[1].delta, "more");
    EXPECT_EQ(agent().turns[1].threadID, "thread-1");
    EXPECT_EQ(agent().turns[1].existingSummary, std::nullopt);
}

TEST_F(SummaryFixture, AContextChangeForcesAnUpdateWithTheContext) {
    show();
    transcript(words(100), true);
    ASSERT_EQ(agent().turns.size(), 1u);
    model.summaryContext = "Weekly planning meeting";
    // A context change is expected to force a turn with an empty delta, because no transcript was
    // added; calling again with the same context sends nothing.
    summary.contextDidChange();
    queue.runUntilIdle();
    ASSERT_EQ(agent().turns.size(), 2u);
    EXPECT_EQ(agent().turns[1].delta, "");
    EXPECT_EQ(agent().turns[1].context, "Weekly planning meeting");
    summary.contextDidChange();  // nothing new: nothing sent
    queue.runUntilIdle();
    EXPECT_EQ(agent().turns.size(), 2u);
}

TEST_F(SummaryFixture, RequestsDuringAnUpdateLeadToOneFollowUp) {
    show();
    // holdTurns keeps each turn open until completeTurn, so the later calls arrive while an update
    // runs.
    agent().holdTurns = true;
    transcript(words(100), true);
    ASSERT_EQ(agent().heldTurnCount(), 1u);
    EXPECT_EQ(model.summaryState.get(), LiveSummaryState::updating());

    transcript(words(120), true);  // forced while updating: only noted
    EXPECT_EQ(agent().heldTurnCount(), 1u);
    agent().completeTurn("# First");
    queue.runUntilIdle();
    ASSERT_EQ(agent().turns.size(), 2u);  // the forced follow-up ran at once
    // The follow-up is words(120) minus words(100): four more "word " pieces, trimmed to "word
    // word word word".
    EXPECT_EQ(agent().turns[1].delta, "word word word word");

    // An unforced request made during an update is expected to wait for the 30-second timer after
    // the update completes.
    transcript(words(220));  // unforced while updating
    agent().completeTurn("# Second");
    queue.runUntilIdle();
    EXPECT_EQ(agent().turns.size(), 2u);
    queue.advance(seconds(30));
    EXPECT_EQ(agent().turns.size(), 3u);  // a forced follow-up would not have waited

    agent().completeTurn("# Third");
    queue.runUntilIdle();
    // Nothing arrived after the third turn, so 60 more seconds send nothing.
    queue.advance(seconds(60));
    EXPECT_EQ(agent().turns.size(), 3u);  // nothing new, no follow-up
}

TEST_F(SummaryFixture, AFullThreadHandsTheSummaryToANewOne) {
    show();
    transcript(words(23990), true);
    ASSERT_EQ(agent().turns.size(), 1u);
    // Changing markdown affects only later answers. The summary handed to thread-2 is the one
    // already shown, from the first turn.
    agent().markdown = "# Long";
    transcript(words(23990) + "x nineteen characters", true);
    ASSERT_EQ(agent().turns.size(), 2u);
    EXPECT_EQ(agent().turns[0].threadID, "thread-1");
    EXPECT_EQ(agent().turns[1].threadID, "thread-2");
    EXPECT_EQ(agent().turns[1].existingSummary, "# Summary");
}

TEST_F(SummaryFixture, AThreadThatHasHadNoTranscriptIsNotRotated) {
    show();
    // A blank committed text lets the context go out alone into thread-1.
    model.summaryContext = "context only";
    model.committedText = " ";
    summary.contextDidChange();
    queue.runUntilIdle();
    ASSERT_EQ(agent().turns.size(), 1u);  // the context alone, into thread-1
    transcript(words(30000), true);
    ASSERT_EQ(agent().turns.size(), 2u);
    EXPECT_EQ(agent().turns[1].threadID, "thread-1");
    // That thread is expected to take 30,000 characters without rotating. words(30000) ends in a
    // space, so the trimmed delta is 29,999.
    EXPECT_EQ(characterCount(agent().turns[1].delta), 29999u);
}

TEST_F(SummaryFixture, ARewriteFarBackResendsFourHundredCharactersToANewThread) {
    show();
    std::string text = words(2000);
    transcript(text, true);
    ASSERT_EQ(agent().turns.size(), 1u);
    // This replaces 4 characters at offset 1000 of a 2000-character transcript. The summarised
    // prefix is expected to drop back to 600 characters, 400 before the change, and the thread to
    // be given up.
    std::string rewritten = text.substr(0, 1000) + "WORD" + text.substr(1004);
    transcript(rewritten);
    EXPECT_EQ(characterCount(summary.summarizedText()), 600u);
    EXPECT_EQ(summary.threadID(), std::nullopt);
    queue.advance(seconds(30));
    ASSERT_EQ(agent().turns.size(), 2u);
    // The resent delta starts at character 600, so the 400 characters before the rewrite go to the
    // new thread again, followed by everything after them.
    EXPECT_EQ(agent().turns[1].delta, trimmingWhitespace(rewritten.substr(600)));
    EXPECT_EQ(agent().turns[1].threadID, "thread-2");
    EXPECT_EQ(agent().turns[1].existingSummary, "# Summary");
}

TEST_F(SummaryFixture, AShorterTranscriptIsIgnoredUnlessForced) {
    show();
    transcript(words(200), true);
    // A shorter unforced transcript is ignored: no turn even after 60 seconds, and the summarised
    // text stays at 200 characters.
    transcript(words(150));
    queue.advance(seconds(60));
    EXPECT_EQ(agent().turns.size(), 1u);
    EXPECT_EQ(characterCount(summary.summarizedText()), 200u);
    transcript(words(150), true);  // forced: everything again, to a new thread
    ASSERT_EQ(agent().turns.size(), 2u);
    EXPECT_EQ(agent().turns[1].delta, trimmingWhitespace(words(150)));
    EXPECT_EQ(agent().turns[1].threadID, "thread-2");
}

TEST_F(SummaryFixture, HidingOrClearingDuringAnUpdateDropsItsResult) {
    show();
    agent().holdTurns = true;
    transcript(words(100), true);
    hide();  // stops the agent: the held turn fails, silently
    EXPECT_EQ(model.summaryState.get(), LiveSummaryState::idle());
    EXPECT_FALSE(sawFailure());
    EXPECT_TRUE(agents.made[0]->stopped);

    show();
    EXPECT_EQ(agents.made.size(), 2u);
    agent().holdTurns = true;
    transcript(words(100), true);
    EXPECT_EQ(agent().turns[0].threadID, "thread-1");
    // reset() comes before the held turn completes, so its late answer must not reach
    // summaryMarkdown, and the state is expected to settle on ready rather than updating.
    summary.reset();
    model.committedText = "";
    queue.runUntilIdle();
    agent().completeTurn("# Stale");
    queue.runUntilIdle();
    EXPECT_EQ(model.summaryMarkdown.get(), "");
    EXPECT_EQ(model.summaryState.get(), LiveSummaryState::ready());
}

TEST_F(SummaryFixture, AFailedUpdateKeepsTheThreadAndUpdateNowRetries) {
    tandrel::testing::ScopedLogCapture log;
    show();
    transcript(words(100), true);
    agent().holdTurns = true;
    transcript(words(200), true);
    // A timed-out turn is expected to show failed with the error text and to log it, but to keep
    // thread-1 so that refresh resumes there.
    agent().failTurn(std::make_exception_ptr(CodexAppServerError::timedOut("updating the summary")));
    queue.runUntilIdle();
    EXPECT_EQ(model.summaryState.get(),
              LiveSummaryState::failed("Summary update failed: Codex timed out while updating the summary."));
    EXPECT_TRUE(log.contains("Summary update failed: Codex timed out while updating the summary."));
    agent().holdTurns = false;
    summary.refresh();
    queue.runUntilIdle();
    ASSERT_EQ(agent().turns.size(), 3u);
    EXPECT_EQ(agent().turns[2].threadID, "thread-1");
    EXPECT_EQ(model.summaryState.get(), LiveSummaryState::ready());
}

TEST_F(SummaryFixture, AnAgentThatDiedIsStartedAfreshAtTheNextUpdate) {
    show();
    transcript(words(100), true);
    // die() ends the fake agent. The next forced update is expected to make a new agent, whose
    // threads start again at thread-1, and to hand it the shown summary.
    agent().die();
    transcript(words(200), true);
    ASSERT_EQ(agents.made.size(), 2u);
    EXPECT_TRUE(agents.made[0]->turns.size() == 1u);
    ASSERT_EQ(agent().turns.size(), 1u);
    EXPECT_EQ(agent().turns[0].threadID, "thread-1");  // of the new process
    EXPECT_EQ(agent().turns[0].existingSummary, "# Summary");
    EXPECT_EQ(model.summaryState.get(), LiveSummaryState::ready());
}

// A thread that took up a changed configuration is given up by the client with its
// agent: the update runs once more on a fresh agent, in a thread handed the summary.
TEST_F(SummaryFixture, AnUpdateWhoseAgentsConfigurationChangedRunsOnceMoreOnAFreshAgent) {
    show();
    transcript(words(100), true);
    agent().holdTurns = true;
    transcript(words(200), true);
    agent().stopWith(std::make_exception_ptr(CodexAppServerError::configurationChanged()));
    queue.runUntilIdle();
    ASSERT_EQ(agents.made.size(), 2u);
    ASSERT_EQ(agent().turns.size(), 1u);
    EXPECT_EQ(agent().turns[0].threadID, "thread-1");  // of the new process
    EXPECT_EQ(agent().turns[0].existingSummary, "# Summary");
    EXPECT_FALSE(sawFailure());
    EXPECT_EQ(model.summaryState.get(), LiveSummaryState::ready());

    // Changed again at once: shown, not run again without end.
    agents.configure = [](FakeSummaryAgent& next) { next.holdTurns = true; };
    // configure also applies to the agent made by the retry, so that agent holds its turn too and
    // can be stopped with the same error.
    agent().holdTurns = true;
    transcript(words(300), true);
    agent().stopWith(std::make_exception_ptr(CodexAppServerError::configurationChanged()));
    queue.runUntilIdle();
    agent().stopWith(std::make_exception_ptr(CodexAppServerError::configurationChanged()));
    queue.runUntilIdle();
    EXPECT_EQ(agents.made.size(), 3u);
    // Two configuration changes in a row make three agents in all and end in failed, so the rerun
    // happens only once.
    EXPECT_TRUE(model.summaryState.get().is(Kind::failed));
}

TEST_F(SummaryFixture, TryAgainWhileAStartRunsShowsNoStaleFailure) {
    // Only the first agent holds its start, because made is still empty when it is configured; the
    // second starts at once.
    agents.configure = [this](FakeSummaryAgent& agent) { agent.holdStart = agents.made.empty(); };
    model.isSummaryVisible = true;
    summary.prepare();
    queue.runUntilIdle();
    summary.shutdownClient();  // "Try Again": the first agent's start fails as it is stopped
    summary.prepare();
    queue.runUntilIdle();
    EXPECT_FALSE(sawFailure());
    EXPECT_EQ(model.summaryState.get(), LiveSummaryState::ready());
}

TEST_F(SummaryFixture, SignInPollsEveryTwoSecondsSixtyTimes) {
    agents.configure = [](FakeSummaryAgent& agent) { agent.account = std::nullopt; };
    show();
    ASSERT_EQ(model.summaryState.get(), LiveSummaryState::signedOut());
    summary.connectChatGPT();
    queue.runUntilIdle();
    EXPECT_EQ(model.summaryState.get(), LiveSummaryState::signingIn());
    EXPECT_EQ(browser.requested, std::vector<std::string>{agent().loginURL});
    int readsBefore = agent().accountReads;
    // 59 polls, two seconds apart, leave the state at signingIn. The 60th poll, at 120 seconds,
    // gives up with the failure message, and no poll follows in the 10 seconds after.
    queue.advance(seconds(2 * 59));
    EXPECT_EQ(agent().accountReads - readsBefore, 59);
    EXPECT_EQ(model.summaryState.get(), LiveSummaryState::signingIn());
    queue.advance(seconds(2));
    EXPECT_EQ(model.summaryState.get(),
              LiveSummaryState::failed("ChatGPT sign-in did not finish. You can try again when ready."));
    queue.advance(seconds(10));
    EXPECT_EQ(agent().accountReads - readsBefore, 60);

    summary.connectChatGPT();
    queue.runUntilIdle();
    queue.advance(seconds(4));
    agent().accountFailure = std::make_exception_ptr(Error("offline"));  // counts as not yet
    queue.advance(seconds(2));
    agent().accountFailure = nullptr;
    agent().account = "chatgpt";
    // committedText changes without transcriptDidChange. Once signed in, the coordinator is
    // expected to read it from the model and summarise it within 30 seconds.
    model.committedText = words(100);
    queue.advance(seconds(2));
    EXPECT_EQ(model.summaryState.get(), LiveSummaryState::ready());
    queue.advance(seconds(30));
    EXPECT_EQ(agent().turns.size(), 1u);  // the transcript so far is summarised
}

TEST_F(SummaryFixture, HiddenSidebarOnlyRecordsTheTranscript) {
    // With the sidebar hidden, even a forced update is expected to make no agent and arm no timer.
    transcript(words(500), true);
    queue.advance(seconds(60));
    EXPECT_TRUE(agents.made.empty());
    EXPECT_EQ(queue.delayedCount(), 0u);
}

}  // namespace
