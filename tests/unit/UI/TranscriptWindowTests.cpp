/*
 * Tests the transcript window: reports that set the model (show, showProgress, showFailure), the
 * AI cleanup lifecycle, window placement, clipboard copying, derived presentation values, the
 * cleanup button and its capability re-checks, and the install page address. WindowParts builds a
 * controller around fakes and starts from a shown transcript "hello wrld". Cleanup requests go
 * through a closure from FakeCleanupService, which records each run and hands back a cancel
 * closure. An answer posts the stored completion to the manual main queue and drains it, so each
 * result lands as a separate turn, as it would from a real service.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Assistant/CodexCapabilityModel.h"
#include "UI/CodexInstallPage.h"
#include "UI/TranscriptCleanupButtonModel.h"
#include "UI/TranscriptWindowController.h"
#include "UI/TranscriptWindowPlacement.h"
#include "UI/TranscriptWindowPresentation.h"
#include "doubles/App/FakeApplicationActivation.h"
#include "doubles/App/FakeProcessLauncher.h"
#include "doubles/Insertion/FakePasteboard.h"
#include "doubles/Runtime/ManualMainQueue.h"
#include "doubles/Settings/FakeUserDefaults.h"
#include "doubles/UI/FakeTranscriptWindow.h"

using namespace tandrel;
using namespace tandrel::testing;
using ::testing::ElementsAre;
using State = TranscriptWindowModel::State;

namespace {

// A cleanup service that answers when the test says so, on the main queue, and
// remembers what it was asked and whether it was cancelled.
struct FakeCleanupService {
    // Keeps a reference to the queue, so the queue must outlive the service.
    explicit FakeCleanupService(ManualMainQueue& mainQueue) : queue(mainQueue) {}

    // One recorded request: the inputs it was given, the completion to call later, and whether the
    // controller cancelled it.
    struct Run {
        std::string transcript;
        std::string context;
        std::function<void(TranscriptWindowModel::CleanupOutcome)> completion;
        bool cancelled = false;
    };

    // Each call appends a Run and returns a canceller that marks it. The canceller captures the
    // index, not a reference, because later push_backs can move the vector's elements. Both
    // closures capture this, so the service must outlive the controller that holds them.
    TranscriptWindowModel::Cleanup cleanup() {
        return [this](const std::string& transcript, const std::string& context, auto completion) {
            auto index = runs.size();
            runs.push_back({transcript, context, std::move(completion), false});
            return [this, index] { runs[index].cancelled = true; };
        };
    }
    // The run's answer arrives on the next turn of the main queue, cancelled or not
    // (the service ends its agent and still reports once).
    void answer(std::size_t index, std::optional<std::string> cleaned, std::string error = {}) {
        // runs.at throws for an index that was never requested, so a test that answers a missing
        // run fails loudly.
        auto completion = runs.at(index).completion;
        queue.post([completion, cleaned, error] { completion({cleaned, error}); });
        // Draining here means the model has already handled the outcome when answer returns.
        queue.runUntilIdle();
    }

    ManualMainQueue& queue;
    std::vector<Run> runs;
};

// Kept apart from the gtest fixture so the table test can build a fresh set per case.
struct WindowParts {
    WindowParts() {
        // Clearing the recorded calls after the first show means each test sees only the window
        // calls it causes itself.
        controller.show("hello wrld", "talk.wav");
        fakes.made.front()->calls.clear();
    }

    // Members initialise in declaration order: the queue comes before the service that references
    // it, and the service and fakes come before the controller built from them. model is bound
    // last, to the controller's member.
    ManualMainQueue queue;
    FakePasteboard pasteboard;
    FakeCleanupService service{queue};
    FakeTranscriptWindows fakes;
    FakeApplicationActivation activation;
    TranscriptWindowController controller{pasteboard, service.cleanup(), activation, fakes.factory()};
    TranscriptWindowModel& model = controller.model;
};

struct WindowFixture : ::testing::Test, WindowParts {};

TEST_F(WindowFixture, ACleanupReplacesTheTranscriptItStartedFrom) {
    model.cleanupTranscript("glossary: world");
    EXPECT_TRUE(model.isCleaningTranscript.get());
    ASSERT_EQ(service.runs.size(), 1u);
    EXPECT_EQ(service.runs[0].transcript, "hello wrld");
    EXPECT_EQ(service.runs[0].context, "glossary: world");
    // A second request while one is running is ignored, so only one run exists.
    model.cleanupTranscript("again");  // one at a time
    EXPECT_EQ(service.runs.size(), 1u);

    // The answer replaces the transcript and clears the running flag, the task and any error.
    service.answer(0, "Hello world.");
    EXPECT_EQ(model.transcript.get(), "Hello world.");
    EXPECT_FALSE(model.isCleaningTranscript.get());
    EXPECT_FALSE(model.hasCleanupTask());
    EXPECT_EQ(model.cleanupErrorMessage.get(), std::nullopt);
}

TEST_F(WindowFixture, ACleanupIsRefusedUnlessTheTranscriptIsCompleteAndNotBlank) {
    struct Case {
        const char* name;
        std::function<void(TranscriptWindowController&)> report;
    };
    // The cases run in turn on one controller; each report replaces the state left by the one
    // before.
    const Case cases[] = {
        {"while transcribing", [](auto& c) { c.showProgress("a.wav"); }},
        {"after a failure", [](auto& c) { c.showFailure("No audio track.", "a.wav"); }},
        {"blank transcript", [](auto& c) { c.show(" \n\t \n", "a.wav"); }},
        {"empty transcript", [](auto& c) { c.show("", "a.wav"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.report(controller);
        model.cleanupTranscript("");
        EXPECT_TRUE(service.runs.empty());
        EXPECT_FALSE(model.isCleaningTranscript.get());
    }
}

TEST_F(WindowFixture, TheCleanedTextIsDroppedWhenTheUserChangedTheTranscriptMeanwhile) {
    model.cleanupTranscript("");
    // The user's edit lands between the request and the answer, so the transcript no longer
    // matches the text the run started from.
    model.transcript = "hello world, typed by hand";
    service.answer(0, "Hello world.");
    EXPECT_EQ(model.transcript.get(), "hello world, typed by hand");
    EXPECT_EQ(model.cleanupErrorMessage.get(),
              std::optional<std::string>("The transcript changed while AI cleanup was running. Try again."));
    EXPECT_FALSE(model.isCleaningTranscript.get());

    // Starting a new cleanup clears the previous error line.
    model.cleanupTranscript("");  // a new cleanup clears the message when it starts
    EXPECT_EQ(model.cleanupErrorMessage.get(), std::nullopt);
}

TEST_F(WindowFixture, AFailedCleanupShowsItsErrorLineAndKeepsTheTranscript) {
    model.cleanupTranscript("");
    // The service's error text is shown after the prefix "AI cleanup failed: ", and the transcript
    // is left as it was.
    service.answer(0, std::nullopt, "Codex CLI was not found. Install or update Codex, then try again.");
    EXPECT_EQ(model.transcript.get(), "hello wrld");
    EXPECT_EQ(model.cleanupErrorMessage.get(),
              std::optional<std::string>(
                  "AI cleanup failed: Codex CLI was not found. Install or update Codex, then try again."));
    EXPECT_FALSE(model.isCleaningTranscript.get());
}

TEST_F(WindowFixture, ClosingTheWindowOrANewReportCancelsTheCleanupAndItsLateResultChangesNothing) {
    struct Case {
        const char* name;
        std::function<void(WindowParts&)> interrupt;
        std::string transcriptAfter;
    };
    // Each interruption cancels the run. The transcript that follows depends on the report:
    // closing and failure keep it, a new transcript replaces it, and progress empties it.
    const Case cases[] = {
        {"window closed", [](WindowParts& f) { f.fakes.made.front()->close(); }, "hello wrld"},
        {"new transcript", [](WindowParts& f) { f.controller.show("second take", "talk.wav"); }, "second take"},
        {"progress", [](WindowParts& f) { f.controller.showProgress("talk.wav"); }, ""},
        {"failure", [](WindowParts& f) { f.controller.showFailure("x", "talk.wav"); }, "hello wrld"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh set per case, so one case's cancelled run cannot leak into the next.
        WindowParts f;
        bool closed = false;
        f.controller.onClose = [&closed] { closed = true; };
        f.model.cleanupTranscript("");
        c.interrupt(f);
        EXPECT_TRUE(f.service.runs[0].cancelled);
        // The running flag clears when the interruption happens, without waiting for the service
        // to report.
        EXPECT_FALSE(f.model.isCleaningTranscript.get()) << "at once";
        f.service.answer(0, std::nullopt, "Codex App Server stopped unexpectedly.");
        EXPECT_EQ(f.model.transcript.get(), c.transcriptAfter);
        // The late error from a cancelled run must not show an error line.
        EXPECT_EQ(f.model.cleanupErrorMessage.get(), std::nullopt);
        // onClose fires only when the window itself closes, not on a new report.
        EXPECT_EQ(closed, std::string(c.name) == "window closed");
    }
}

TEST_F(WindowFixture, ReportsSetTheModelAndBringTheWindowForwardTakingTheFocusOnlyWhileTheProgramHasIt) {
    // A failure report clears an earlier cleanup error, even though it keeps the transcript.
    model.cleanupErrorMessage = std::string("old error");
    controller.showFailure("The audio file could not be loaded.", "talk.wav");
    EXPECT_EQ(model.state.get(), State::failed("The audio file could not be loaded."));
    EXPECT_EQ(model.transcript.get(), "hello wrld") << "kept, but the failed state is what shows";
    EXPECT_EQ(model.cleanupErrorMessage.get(), std::nullopt);
    // Without the application active, the window is only brought front.
    EXPECT_THAT(fakes.made.front()->calls, ElementsAre("front")) << "another application keeps the focus";

    activation.active = true;
    controller.showProgress("next.mp4");
    EXPECT_EQ(model.state.get(), State::transcribing());
    EXPECT_EQ(model.transcript.get(), "");
    EXPECT_EQ(fakes.made.front()->title, "next.mp4");
    // Once the application is active, the same kind of report also moves the window and makes it
    // key, and the window title follows the new source name.
    EXPECT_THAT(fakes.made.front()->calls, ElementsAre("front", "move", "front", "key"));
}

TEST(TranscriptWindowPlacementTable, CentredUnlessTakenThenCascadedWithinTheScreen) {
    constexpr int step = transcriptWindowCascadeStep;
    const Rect area{.x = 0, .y = 30, .width = 1280, .height = 770};  // below a panel
    const Rect window{.x = 5, .y = 5, .width = 560, .height = 430};
    auto at = [&](int x, int y) { return Rect{.x = x, .y = y, .width = 560, .height = 430}; };
    // Centre of the area: x = 0 + (1280 - 560) / 2 = 360 and y = 30 + (770 - 430) / 2 = 200.
    const Rect centre = at(360, 200);
    struct Case {
        const char* name;
        Rect area;
        std::vector<Rect> open;
        Rect expected;
    };
    // A slot counts as taken even when a window is only a few points off it. The next free cascade
    // slot is used, gaps included. Once the cascade runs out of room, placement restarts at (step,
    // area top). When the window is larger than the screen, it is placed at the area origin even
    // though that spot is taken. The passed window's own origin (5, 5) appears in no expected
    // frame.
    const std::vector<Case> cases = {
        {"no other window", area, {}, centre},
        {"one at the centre", area, {centre}, at(360 + step, 200 + step)},
        {"one a few points off the centre", area, {at(365, 190)}, at(360 + step, 200 + step)},
        {"one the user moved away", area, {at(10, 40)}, centre},
        {"a gap in the cascade", area, {centre, at(360 + 2 * step, 200 + 2 * step)}, at(360 + step, 200 + step)},
        {"the cascade reaches the bottom",
         area,
         {centre, at(360 + step, 200 + step), at(360 + 2 * step, 200 + 2 * step), at(360 + 3 * step, 200 + 3 * step),
          at(360 + 4 * step, 200 + 4 * step), at(360 + 5 * step, 200 + 5 * step)},
         at(step, 30)},
        {"a screen smaller than the window", Rect{.x = 0, .y = 0, .width = 400, .height = 300}, {at(0, 0)}, at(0, 0)},
    };
    for (const auto& c : cases) EXPECT_EQ(transcriptWindowFrame(c.area, window, c.open), c.expected) << c.name;
}

TEST_F(WindowFixture, CopyPutsTheTrimmedTranscriptOnTheClipboardAndNothingWhenBlank) {
    // Leading and trailing blank lines and spaces are trimmed, but the inner newline is kept.
    model.transcript = "\n\n  Hello world.\nSecond line.  \n\n";
    model.copyToClipboard();
    EXPECT_EQ(pasteboard.string(), std::optional<std::string>("Hello world.\nSecond line."));
    controller.show("", "talk.wav");
    model.copyToClipboard();
    // The blank transcript writes nothing, so the pasteboard holds only the first copy.
    EXPECT_THAT(pasteboard.writes, ElementsAre("Hello world.\nSecond line."));
}

TEST(TranscriptWindowPresentationTable, DerivedValuesFollowTheModel) {
    struct Case {
        const char* name;
        std::string sourceName;
        std::string transcript;
        State state;
        bool cleaning;
        std::optional<std::string> error;
        TranscriptWindowPresentation expected;
    };
    using Panel = TranscriptWindowPresentation::Panel;
    // In the rows shown, characterCount ignores surrounding whitespace ("   " gives 0). The
    // complete row's multi-byte text is expected to count 6, fewer than its bytes. A failed state
    // keeps the earlier count and cleanupHasTranscript but disables copying. Cleaning stops the
    // editor from taking clicks. A cleanup error replaces the footer text and marks it as an
    // error.
    const Case cases[] = {
        {"transcribing, no name yet",
         "",
         "",
         State::transcribing(),
         false,
         std::nullopt,
         {.caption = "Transcribing Imported File",
          .title = "Transcription",
          .subtitle = "Preparing your transcript in the background.",
          .panel = Panel::progress,
          .failureMessage = "",
          .characterCount = 0,
          .countText = "0 chars",
          .cleanupHasTranscript = false,
          .cleanupIsRunning = false,
          .editorTakesClicks = true,
          .copyEnabled = false,
          .footerText = "Shift-Ctrl-C",
          .footerIsError = false}},
        {"complete",
         "talk.wav",
         " caf\xC3\xA9 \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\n",
         State::complete(),
         false,
         std::nullopt,
         {.caption = "Imported File",
          .title = "talk.wav",
          .subtitle = "Transcript ready to review and copy.",
          .panel = Panel::transcript,
          .failureMessage = "",
          .characterCount = 6,
          .countText = "6 chars",
          .cleanupHasTranscript = true,
          .cleanupIsRunning = false,
          .editorTakesClicks = true,
          .copyEnabled = true,
          .footerText = "Shift-Ctrl-C",
          .footerIsError = false}},
        {"complete, only spaces",
         "talk.wav",
         "   ",
         State::complete(),
         false,
         std::nullopt,
         {.caption = "Imported File",
          .title = "talk.wav",
          .subtitle = "Transcript ready to review and copy.",
          .panel = Panel::transcript,
          .failureMessage = "",
          .characterCount = 0,
          .countText = "0 chars",
          .cleanupHasTranscript = false,
          .cleanupIsRunning = false,
          .editorTakesClicks = true,
          .copyEnabled = false,
          .footerText = "Shift-Ctrl-C",
          .footerIsError = false}},
        {"cleaning",
         "talk.wav",
         "words",
         State::complete(),
         true,
         std::nullopt,
         {.caption = "Imported File",
          .title = "talk.wav",
          .subtitle = "Cleaning transcript with AI…",
          .panel = Panel::transcript,
          .failureMessage = "",
          .characterCount = 5,
          .countText = "5 chars",
          .cleanupHasTranscript = true,
          .cleanupIsRunning = true,
          .editorTakesClicks = false,
          .copyEnabled = true,
          .footerText = "Shift-Ctrl-C",
          .footerIsError = false}},
        {"cleanup error",
         "talk.wav",
         "words",
         State::complete(),
         false,
         std::string("AI cleanup failed: x"),
         {.caption = "Imported File",
          .title = "talk.wav",
          .subtitle = "Transcript ready to review and copy.",
          .panel = Panel::transcript,
          .failureMessage = "",
          .characterCount = 5,
          .countText = "5 chars",
          .cleanupHasTranscript = true,
          .cleanupIsRunning = false,
          .editorTakesClicks = true,
          .copyEnabled = true,
          .footerText = "AI cleanup failed: x",
          .footerIsError = true}},
        {"failed with an earlier transcript",
         "talk.wav",
         "words",
         State::failed("No audio track."),
         false,
         std::nullopt,
         {.caption = "Imported File",
          .title = "talk.wav",
          .subtitle = "This file could not be transcribed.",
          .panel = Panel::failure,
          .failureMessage = "No audio track.",
          .characterCount = 5,
          .countText = "5 chars",
          .cleanupHasTranscript = true,
          .cleanupIsRunning = false,
          .editorTakesClicks = true,
          .copyEnabled = false,
          .footerText = "Shift-Ctrl-C",
          .footerIsError = false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto actual = transcriptWindowPresentation(c.sourceName, c.transcript, c.state, c.cleaning, c.error);
        // Checking single fields first gives a readable failure before the whole-struct
        // comparison.
        EXPECT_EQ(actual.caption, c.expected.caption);
        EXPECT_EQ(actual.title, c.expected.title);
        EXPECT_EQ(actual.subtitle, c.expected.subtitle);
        EXPECT_EQ(actual.characterCount, c.expected.characterCount);
        EXPECT_EQ(actual.footerText, c.expected.footerText);
        EXPECT_EQ(actual, c.expected);
    }
}

// --- the cleanup button and the requirements popover --------------------------------

struct ButtonFixture : ::testing::Test {
    bool agentInstalled = false;
    int searches = 0;
    // The search closure counts each capability check and reports the current install flag. The
    // search count checked later includes one search the model makes when it is built.
    CodexCapabilityModel capability{[this] {
        ++searches;
        return agentInstalled;
    }};
    int actions = 0;
    TranscriptCleanupButtonModel button{capability, [this] { ++actions; }};
};

// Running always shows the spinner and disables the button. When not running and available, the
// button is primary and is enabled only with a transcript. When unavailable, it shows the
// requirements text, and is enabled and badged only when there is a transcript.
TEST(CleanupButtonLookTable, SpinnerIconTextsAndBadgeByState) {
    struct Case {
        bool running, hasTranscript, available;
        CleanupButtonLook expected;
    };
    using F = CleanupButtonForeground;
    const Case cases[] = {
        {true,
         true,
         false,
         {.showsSpinner = true,
          .helpText = "Cleaning up transcript with AI…",
          .accessibilityLabel = "Cleaning up transcript with AI",
          .foreground = F::secondary,
          .isEnabled = false,
          .showsBadge = false}},
        {true,
         false,
         true,
         {.showsSpinner = true,
          .helpText = "Cleaning up transcript with AI…",
          .accessibilityLabel = "Cleaning up transcript with AI",
          .foreground = F::secondary,
          .isEnabled = false,
          .showsBadge = false}},
        {false,
         true,
         true,
         {.showsSpinner = false,
          .helpText = "Clean up transcript with AI",
          .accessibilityLabel = "Clean up transcript with AI",
          .foreground = F::primary,
          .isEnabled = true,
          .showsBadge = false}},
        {false,
         true,
         false,
         {.showsSpinner = false,
          .helpText = "AI cleanup requires ChatGPT or Codex",
          .accessibilityLabel = "AI cleanup requires ChatGPT or Codex",
          .foreground = F::secondary,
          .isEnabled = true,
          .showsBadge = true}},
        {false,
         false,
         false,
         {.showsSpinner = false,
          .helpText = "AI cleanup requires ChatGPT or Codex",
          .accessibilityLabel = "AI cleanup requires ChatGPT or Codex",
          .foreground = F::secondary,
          .isEnabled = false,
          .showsBadge = false}},
        {false,
         false,
         true,
         {.showsSpinner = false,
          .helpText = "Clean up transcript with AI",
          .accessibilityLabel = "Clean up transcript with AI",
          .foreground = F::primary,
          .isEnabled = false,
          .showsBadge = false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.running << c.hasTranscript << c.available);
        EXPECT_EQ(cleanupButtonLook(c.running, c.hasTranscript, c.available), c.expected);
    }
}

TEST_F(ButtonFixture, EveryAppearanceAndClickSearchesAgainAndAClickWithoutTheAgentOpensTheRequirements) {
    agentInstalled = true;
    button.appear();
    // Appearing searches again, so the capability reflects the current install flag.
    EXPECT_TRUE(capability.isAvailable.get()) << "found when the window opens";

    agentInstalled = false;  // removed while the window is open
    // The click searches first, finds nothing, and opens the requirements instead of running the
    // action.
    button.click();
    EXPECT_EQ(actions, 0);
    EXPECT_TRUE(button.isRequirementsPresented.get());
    EXPECT_FALSE(capability.isAvailable.get());

    button.checkAgain();  // still missing: stays open, nothing else changes
    EXPECT_TRUE(button.isRequirementsPresented.get());
    EXPECT_EQ(actions, 0);

    agentInstalled = true;
    // A re-check that succeeds closes the popover but does not start the cleanup.
    button.checkAgain();
    EXPECT_FALSE(button.isRequirementsPresented.get());
    EXPECT_TRUE(capability.isAvailable.get());
    EXPECT_EQ(actions, 0) << "Check Again only closes the popover";

    button.click();  // installed meanwhile: the click starts the cleanup at once
    EXPECT_EQ(actions, 1);
    // One appear, two clicks and two re-checks make 5 searches, plus 1 from construction.
    EXPECT_EQ(searches, 5 + 1) << "one search per appearance, click and re-check, plus the model's first";
}

TEST_F(ButtonFixture, AReCheckInOneWindowUpdatesEveryButtonThatSharesTheCapability) {
    // Both buttons share one capability model, so a re-check through either one publishes to every
    // subscriber.
    TranscriptCleanupButtonModel other{capability, [] {}};
    std::vector<bool> seen;
    auto watch = capability.isAvailable.subscribe([&](bool available) { seen.push_back(available); });
    agentInstalled = true;
    other.checkAgain();
    EXPECT_TRUE(capability.isAvailable.get());
    // The subscriber sees exactly one change, to true.
    EXPECT_THAT(seen, ElementsAre(true));
    button.requirementsDismissed();
    EXPECT_FALSE(button.isRequirementsPresented.get());
}

TEST(CodexInstallPageAddress, TheSettingIsUsedOnlyWhenItIsAPlainHttpsAddress) {
    struct Case {
        std::optional<std::string> stored;
        std::string opened;
    };
    const std::string fallback(CodexInstallPage::defaultAddress);
    // Only an https address with a host and no spaces is opened as stored. A missing setting,
    // another scheme, an option-like value, an embedded space or an empty host all fall back to
    // the default address.
    const Case cases[] = {
        {std::nullopt, fallback},
        {"https://example.org/codex", "https://example.org/codex"},
        {"http://example.org/codex", fallback},
        {"file:///etc/passwd", fallback},
        {"--help", fallback},
        {"https://example.org/a b", fallback},
        {"https://", fallback},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(none)"));
        // Fresh defaults and launcher per case, with the opener registered at a known path, so the
        // test can check the exact launch.
        FakeUserDefaults defaults;
        if (c.stored) defaults.setString(CodexInstallPage::addressKey, *c.stored);
        FakeProcessLauncher launcher;
        launcher.installed["xdg-open"] = "/usr/bin/xdg-open";
        CodexInstallPage page(defaults, launcher);
        EXPECT_TRUE(page.open());
        EXPECT_THAT(launcher.launches, ElementsAre(FakeProcessLauncher::Launch{"/usr/bin/xdg-open", {c.opened}}));
    }
    FakeUserDefaults defaults;
    FakeProcessLauncher noOpener;
    // With no opener installed, open reports failure instead of launching anything.
    EXPECT_FALSE(CodexInstallPage(defaults, noOpener).open());
}

}  // namespace
