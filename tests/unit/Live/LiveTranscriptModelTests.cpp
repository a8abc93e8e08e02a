/*
 * Tests LiveTranscriptModel over a pasteboard double: how fullText joins the committed and
 * provisional texts, what each copy method writes to the pasteboard, and which fields clear
 * resets. The fields behave as observable values with get and subscribe, and one test checks the
 * order in which subscribers hear of a clear.
 */
#include <gtest/gtest.h>

#include "Live/LiveTranscriptModel.h"
#include "doubles/Insertion/FakePasteboard.h"

using namespace tandrel;
using namespace tandrel::testing;

TEST(LiveTranscriptModel, FullTextLeavesOutEmptyParts) {
    struct Case {
        std::string committed, provisional, expected;
    };
    // Each part is used as given, and two non-empty parts get one joining space, so "done " and "
    // maybe" make three spaces in a row.
    const Case cases[] = {
        {"done", "maybe", "done maybe"},     {"", "maybe", "maybe"}, {"done", "", "done"}, {"", "", ""},
        {"done ", " maybe", "done   maybe"},  // not trimmed
    };
    FakePasteboard pasteboard;
    LiveTranscriptModel model(pasteboard);
    for (const auto& c : cases) {
        model.committedText = c.committed;
        model.provisionalText = c.provisional;
        EXPECT_EQ(model.fullText(), c.expected) << c.committed << "|" << c.provisional;
    }
}

TEST(LiveTranscriptModel, CopiesTrimmedTranscriptAndUntrimmedSummaryButNeverBlankText) {
    FakePasteboard pasteboard;
    pasteboard.setString("before");
    LiveTranscriptModel model(pasteboard);

    // Whitespace-only committed text and an empty summary make both copy calls leave the
    // pasteboard at "before".
    model.committedText = " \n\t ";
    model.copyToClipboard();
    model.copySummaryToClipboard();
    EXPECT_EQ(pasteboard.contents, "before");

    model.committedText = "  hello\n";
    model.provisionalText = "world ";
    // The transcript is copied as fullText trimmed at both ends: "  hello\n" + " " + "world "
    // gives "hello\n world".
    model.copyToClipboard();
    EXPECT_EQ(pasteboard.contents, "hello\n world");

    model.summaryMarkdown = "\n# Summary\n\n";
    model.copySummaryToClipboard();
    // The summary is copied exactly as stored, with its leading and trailing newlines.
    EXPECT_EQ(pasteboard.contents, "\n# Summary\n\n");
}

TEST(LiveTranscriptModel, ClearKeepsContextSidebarAndFlags) {
    FakePasteboard pasteboard;
    LiveTranscriptModel model(pasteboard);
    model.committedText = "text";
    model.provisionalText = "tail";
    model.errorMessage = "broken";
    model.isCleaningTranscript = true;
    model.cleanupErrorMessage = "cleanup broken";
    model.summaryMarkdown = "# S";
    model.summaryState = LiveSummaryState::updating();
    model.summaryContext = "a meeting";
    model.isSummaryVisible = true;
    model.isListening = true;
    model.isRecordingAudio = true;

    // The subscription handles s1 and s2 stay alive until the end of the test, so both callbacks
    // see the clear.
    std::vector<std::string> order;
    auto s1 = model.committedText.subscribe([&](const std::string&) { order.push_back("committed"); });
    auto s2 = model.summaryState.subscribe([&](const LiveSummaryState&) { order.push_back("state"); });
    // clear resets the transcript, errors, cleanup flag and summary, but leaves the context,
    // sidebar visibility and listening and recording flags as they were.
    model.clear();

    EXPECT_EQ(model.fullText(), "");
    EXPECT_EQ(model.errorMessage.get(), std::nullopt);
    EXPECT_FALSE(model.isCleaningTranscript.get());
    EXPECT_EQ(model.cleanupErrorMessage.get(), std::nullopt);
    EXPECT_EQ(model.summaryMarkdown.get(), "");
    EXPECT_EQ(model.summaryState.get(), LiveSummaryState::idle());
    EXPECT_EQ(model.summaryContext.get(), "a meeting");
    EXPECT_TRUE(model.isSummaryVisible.get());
    EXPECT_TRUE(model.isListening.get());
    EXPECT_TRUE(model.isRecordingAudio.get());
    // Subscribers to the committed text are told before subscribers to the summary state.
    EXPECT_EQ(order, (std::vector<std::string>{"committed", "state"}));
}

TEST(LiveSummaryState, EqualWhenSameCaseAndMessage) {
    // Equality needs the same case and the same message, and cases without a message compare
    // equal.
    EXPECT_EQ(LiveSummaryState::failed("a"), LiveSummaryState::failed("a"));
    EXPECT_NE(LiveSummaryState::failed("a"), LiveSummaryState::failed("b"));
    EXPECT_NE(LiveSummaryState::failed("a"), LiveSummaryState::unavailable("a"));
    EXPECT_EQ(LiveSummaryState::ready(), LiveSummaryState::ready());
}
