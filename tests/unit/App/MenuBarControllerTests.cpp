/*
 * Tests the menu bar controller and its helpers against fake permissions, a fake pasteboard, a
 * fake presenter and a manually driven main queue. State reports and added transcriptions are
 * posted to that queue, so tests run or advance it before checking what the presenter drew.
 * Clicks, direct copies and popover toggles take effect before the call returns. The state-to-icon
 * table, the opacity curve and popover placement are pure helpers, checked directly with worked
 * numbers. The last controller tests cover a presenter that is detached or has no tray: the state
 * still changes, but nothing is drawn or shown.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "App/MenuBarController.h"
#include "App/PopoverPlacement.h"
#include "Settings/HotkeyConfiguration.h"
#include "doubles/App/FakeAccessibilityTrust.h"
#include "doubles/App/FakeApplicationActivation.h"
#include "doubles/App/FakeMenuBarPresenter.h"
#include "doubles/App/FakeProcessLauncher.h"
#include "doubles/Audio/FakeMicrophoneAccess.h"
#include "doubles/Insertion/FakePasteboard.h"
#include "doubles/Logging/ScopedLogCapture.h"
#include "doubles/Runtime/ManualMainQueue.h"

using namespace tandrel;
using namespace tandrel::testing;

namespace {

// Setup runs in the constructor, so every fixture test starts with the idle icon drawn once and
// one popover already created.
struct MenuBarFixture : ::testing::Test {
    MenuBarFixture() { controller.setup(presenter); }

    // Updates are posted to the main queue, so the state and the icon change only after the queue
    // has drained.
    void setState(AppState state) {
        controller.updateState(std::move(state));
        queue.runUntilIdle();
    }

    // Declared first, so lines logged while the other members are built and used are captured.
    ScopedLogCapture capture;
    ManualMainQueue queue;
    FakeMicrophoneAccess microphone;
    FakeAccessibilityTrust accessibility;
    FakeProcessLauncher launcher;
    FakeApplicationActivation activation;
    FakePasteboard pasteboard;
    // Declared after the four doubles it takes, because members are built in declaration order;
    // the controller likewise comes after the queue, pasteboard and manager it is given.
    PermissionManager permissions{microphone, accessibility, launcher, activation, queue};
    FakeMenuBarPresenter presenter;
    MenuBarController controller{queue, pasteboard, permissions};
};

// Of these five states, the three busy ones pulse, while idle and error show a still icon.
TEST(StatusIconTable, EachStateHasItsImageDescriptionAndPulse) {
    struct Case {
        AppState state;
        StatusIcon icon;
    };
    std::vector<Case> cases = {
        {AppState::idle(), {.image = "MenubarIcon", .accessibilityDescription = "Tandrel", .pulses = false}},
        {AppState::recording(), {.image = "mic.fill", .accessibilityDescription = "Recording", .pulses = true}},
        {AppState::liveTranscribing(),
         {.image = "captions.bubble.fill", .accessibilityDescription = "Live Transcription", .pulses = true}},
        {AppState::transcribing(), {.image = "waveform", .accessibilityDescription = "Transcribing", .pulses = true}},
        {AppState::error("x"),
         {.image = "exclamationmark.triangle.fill", .accessibilityDescription = "Error", .pulses = false}},
    };
    // Streaming the image name shows which case failed.
    for (const auto& c : cases) EXPECT_EQ(statusIcon(c.state), c.icon) << c.icon.image;
}

// The tooltip names the modifier clicks that copy the last transcription, which ClickRouting
// checks below.
TEST_F(MenuBarFixture, SetupShowsTheTemplateIconWithTheLinuxTooltip) {
    ASSERT_EQ(presenter.images.size(), 1u);
    EXPECT_EQ(presenter.images[0], (StatusIcon{"MenubarIcon", "Tandrel", false}));
    EXPECT_EQ(presenter.toolTip, "Tandrel\nAlt-click or Ctrl-click to copy the last transcription");
    EXPECT_EQ(presenter.popoversCreated, 1);
}

// Two reports are queued before the queue runs, so the state is still idle. Then the later error
// wins, and since error does not pulse, the animation is not running.
TEST_F(MenuBarFixture, StateChangesTakeEffectOneTurnLaterInOrder) {
    controller.updateState(AppState::recording());
    controller.updateState(AppState::error("Broken"));
    EXPECT_EQ(controller.state.get(), AppState::idle());
    queue.runUntilIdle();
    EXPECT_EQ(controller.state.get(), AppState::error("Broken"));
    EXPECT_EQ(presenter.images.back().image, "exclamationmark.triangle.fill");
    EXPECT_FALSE(controller.pulse().isRunning());
}

// Dictation going idle does not clear the live source's report, so the status stays live. It drops
// to idle only once the live source, the last one still busy, also reports idle.
TEST_F(MenuBarFixture, LiveAndDictationReportsAreArbitratedIntoOneStatus) {
    controller.updateState(StatusSource::dictation, AppState::transcribing());
    controller.updateState(StatusSource::live, AppState::liveTranscribing());
    controller.updateState(StatusSource::dictation, AppState::idle());
    queue.runUntilIdle();
    EXPECT_EQ(controller.state.get(), AppState::liveTranscribing());
    EXPECT_EQ(presenter.images.back().image, "captions.bubble.fill");
    controller.updateState(StatusSource::live, AppState::transcribing());
    controller.updateState(StatusSource::live, AppState::idle());
    queue.runUntilIdle();
    EXPECT_EQ(controller.state.get(), AppState::idle());
}

TEST_F(MenuBarFixture, PulseRunsOnlyWhileSomethingIsRecordedOrProcessed) {
    setState(AppState::recording());
    ASSERT_TRUE(controller.pulse().isRunning());
    presenter.opacities.clear();
    // Half a second into the one-second cycle is the trough, so the lowest drawn frame is near
    // 0.5; the 0.04 tolerance allows for frames not landing exactly on it.
    queue.advance(milliseconds(500));
    ASSERT_FALSE(presenter.opacities.empty());
    double lowest = *std::min_element(presenter.opacities.begin(), presenter.opacities.end());
    EXPECT_NEAR(lowest, 0.5, 0.04);
    presenter.opacities.clear();
    queue.advance(milliseconds(550));  // the way back, to a frame past the period's end
    double highest = *std::max_element(presenter.opacities.begin(), presenter.opacities.end());
    EXPECT_NEAR(highest, 1.0, 0.04);

    setState(AppState::transcribing());  // restarts with the new symbol
    EXPECT_EQ(presenter.images.back().image, "waveform");
    EXPECT_TRUE(controller.pulse().isRunning());
    // Restarting puts the opacity back at full instead of continuing from where the recording
    // pulse was.
    EXPECT_DOUBLE_EQ(controller.pulse().opacity.get(), 1.0);

    queue.advance(milliseconds(200));
    // Stopping draws a last frame at full opacity, so the idle icon is not left dimmed, and the
    // two further seconds add no frames.
    setState(AppState::idle());
    EXPECT_FALSE(controller.pulse().isRunning());
    EXPECT_EQ(presenter.images.back().image, "MenubarIcon");
    EXPECT_DOUBLE_EQ(presenter.opacities.back(), 1.0);
    auto frames = presenter.opacities.size();
    queue.advance(seconds(2));
    EXPECT_EQ(presenter.opacities.size(), frames) << "no frames once stopped";
}

// Every frame of the pulse redraws the tray icon: only visible steps are drawn.
TEST_F(MenuBarFixture, ThePulseDrawsOnlyVisibleStepsOfOpacity) {
    setState(AppState::recording());
    presenter.opacities.clear();
    queue.advance(seconds(1));
    // The bounds let the number of frames drawn in one second vary by a frame or so at either end.
    EXPECT_GE(presenter.opacities.size(), 18u);
    EXPECT_LE(presenter.opacities.size(), 21u);
    for (std::size_t i = 0; i < presenter.opacities.size(); ++i) {
        // Each drawn opacity is a whole number of opacity steps and no two neighbours are equal,
        // so a frame whose step would not change is never drawn.
        double steps = presenter.opacities[i] / PulseAnimation::opacityStep;
        EXPECT_NEAR(steps, std::round(steps), 1e-9) << presenter.opacities[i];
        if (i > 0) {
            EXPECT_NE(presenter.opacities[i], presenter.opacities[i - 1]);
        }
    }
}

// The curve is a triangle wave. Opacity falls by 1 per second from 1.0 to 0.5 at half a second,
// then rises back, e.g. 0.25 s gives 1 - 0.25 = 0.75 and 0.75 s gives 0.5 + 0.25 = 0.75.
TEST(PulseAnimation, OpacityFallsToHalfAndRisesBackEverySecond) {
    EXPECT_DOUBLE_EQ(PulseAnimation::opacityAt(0), 1.0);
    EXPECT_DOUBLE_EQ(PulseAnimation::opacityAt(0.25), 0.75);
    EXPECT_DOUBLE_EQ(PulseAnimation::opacityAt(0.5), 0.5);
    EXPECT_DOUBLE_EQ(PulseAnimation::opacityAt(0.75), 0.75);
    // These are near rather than exact at a whole period and at 10.5 s, where wrapping the time
    // into one cycle leaves floating-point error.
    EXPECT_NEAR(PulseAnimation::opacityAt(1.0), 1.0, 1e-12);
    EXPECT_NEAR(PulseAnimation::opacityAt(10.5), 0.5, 1e-9);
}

TEST_F(MenuBarFixture, TranscriptionsAreTrimmedAndBlankOnesIgnored) {
    controller.addTranscription("  hello world \n");
    EXPECT_FALSE(controller.lastTranscription.get().has_value()) << "posted, not set at once";
    queue.runUntilIdle();
    EXPECT_EQ(controller.lastTranscription.get(), std::optional<std::string>("hello world"));
    // A whitespace-only transcription is dropped, keeping the previous one.
    controller.addTranscription(" \n\t ");
    queue.runUntilIdle();
    EXPECT_EQ(controller.lastTranscription.get(), std::optional<std::string>("hello world"));
}

TEST_F(MenuBarFixture, CopyRules) {
    EXPECT_FALSE(controller.copyLastTranscription()) << "nothing to copy yet";
    pasteboard.contents = "theirs";
    // Copying text that trims to nothing returns false, leaves the pasteboard untouched and writes
    // no log line.
    EXPECT_FALSE(controller.copyTranscriptionToClipboard(" \n "));
    EXPECT_EQ(pasteboard.contents, std::optional<std::string>("theirs")) << "whitespace leaves the clipboard alone";
    EXPECT_FALSE(capture.contains("Copied transcription"));

    // Unlike addTranscription, a direct copy sets lastTranscription without waiting for the queue,
    // and it logs one INFO line under the App category.
    EXPECT_TRUE(controller.copyTranscriptionToClipboard("  fallback text \n"));
    EXPECT_EQ(pasteboard.contents, std::optional<std::string>("fallback text"));
    EXPECT_EQ(controller.lastTranscription.get(), std::optional<std::string>("fallback text")) << "set at once";
    EXPECT_TRUE(capture.contains("] [INFO] [App] ") && capture.contains(" - Copied transcription to clipboard"));

    // copyLastTranscription writes the stored text again even when the clipboard has been changed
    // since.
    pasteboard.contents = "changed meanwhile";
    EXPECT_TRUE(controller.copyLastTranscription());
    EXPECT_EQ(pasteboard.contents, std::optional<std::string>("fallback text"));
    EXPECT_EQ(pasteboard.writes.back(), "fallback text");
}

TEST_F(MenuBarFixture, ClickRouting) {
    controller.addTranscription("last words");
    queue.runUntilIdle();
    struct Case {
        long long modifiers;
        bool copies;
    };
    // Option or control copies, with or without shift, and leaves the popover closed; a plain,
    // shift or command click opens the popover instead.
    std::vector<Case> cases = {
        {ModifierFlag::option, true},
        {ModifierFlag::control, true},
        {ModifierFlag::option | ModifierFlag::shift, true},
        {0, false},
        {ModifierFlag::shift, false},
        {ModifierFlag::command, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.modifiers);
        // Each case resets the clipboard and both records of the popover, so a copy or show from
        // one case cannot satisfy the next.
        pasteboard.contents.reset();
        presenter.shown = false;
        controller.isPopoverShown = false;
        int shows = presenter.shows;
        controller.handleStatusItemClick(c.modifiers);
        EXPECT_EQ(pasteboard.contents.has_value(), c.copies);
        EXPECT_EQ(presenter.shows, shows + (c.copies ? 0 : 1));
        EXPECT_EQ(controller.isPopoverShown.get(), !c.copies);
    }
}

// With no transcription yet, a modifier click is swallowed: the clipboard keeps its contents and
// the popover stays closed.
TEST_F(MenuBarFixture, ModifierClickWithNothingToCopyNeitherCopiesNorOpens) {
    pasteboard.contents = "theirs";
    controller.handleStatusItemClick(ModifierFlag::option);
    EXPECT_EQ(pasteboard.contents, std::optional<std::string>("theirs"));
    EXPECT_EQ(presenter.shows, 0);
}

TEST_F(MenuBarFixture, OpeningRechecksPermissionsAndRebuildsTheContentEveryTime) {
    microphone.permission = RecordPermission::denied;
    accessibility.trusted = false;
    // Each opening reads both permissions again from the doubles and refreshes the content, here
    // with both denied.
    controller.togglePopoverFromStatusItem();
    EXPECT_FALSE(permissions.microphonePermissionGranted.get());
    EXPECT_FALSE(permissions.accessibilityPermissionGranted.get());
    EXPECT_EQ(presenter.refreshes, 1);
    EXPECT_TRUE(controller.isPopoverShown.get());

    controller.togglePopoverFromStatusItem();  // open: closes
    EXPECT_EQ(presenter.closes, 1);
    EXPECT_FALSE(controller.isPopoverShown.get());

    microphone.permission = RecordPermission::granted;
    controller.togglePopoverFromStatusItem();
    EXPECT_TRUE(permissions.microphonePermissionGranted.get());
    EXPECT_EQ(presenter.refreshes, 2);

    presenter.shown = false;  // closed by a click elsewhere
    // The controller's flag still says shown, yet this toggle opens the popover, the third show,
    // so the toggle goes by whether the presenter is actually showing.
    controller.togglePopoverFromStatusItem();
    EXPECT_EQ(presenter.shows, 3);
}

TEST_F(MenuBarFixture, ClosePopoverClosesAndClearsTheFlag) {
    controller.togglePopoverFromStatusItem();
    controller.closePopover();
    EXPECT_FALSE(presenter.shown);
    EXPECT_FALSE(controller.isPopoverShown.get());
}

TEST_F(MenuBarFixture, AfterThePresenterIsGoneNothingReachesIt) {
    setState(AppState::recording());
    // After detaching, the state still follows the reports, but no icon, pulse frame or popover
    // reaches the presenter.
    controller.detach(presenter);
    auto images = presenter.images.size(), frames = presenter.opacities.size();
    setState(AppState::transcribing());
    queue.advance(seconds(1));
    controller.handleStatusItemClick(0);
    EXPECT_EQ(presenter.images.size(), images);
    EXPECT_EQ(presenter.opacities.size(), frames);
    EXPECT_EQ(presenter.shows, 0);
    EXPECT_EQ(controller.state.get(), AppState::transcribing());
}

// With no tray, toggling before or after setup shows nothing and setup draws no icon; the state
// still changes, yet the pulse does not start.
TEST(MenuBarWithoutTray, NothingHappensWithoutAStatusItem) {
    ManualMainQueue queue;
    FakeMicrophoneAccess microphone;
    FakeAccessibilityTrust accessibility;
    FakeProcessLauncher launcher;
    FakeApplicationActivation activation;
    FakePasteboard pasteboard;
    PermissionManager permissions{microphone, accessibility, launcher, activation, queue};
    FakeMenuBarPresenter presenter;
    presenter.hasTray = false;
    MenuBarController controller{queue, pasteboard, permissions};
    controller.togglePopoverFromStatusItem();  // before setup
    controller.setup(presenter);
    controller.togglePopoverFromStatusItem();
    controller.updateState(AppState::recording());
    queue.runUntilIdle();
    EXPECT_EQ(presenter.shows, 0);
    EXPECT_TRUE(presenter.images.empty());
    EXPECT_FALSE(controller.pulse().isRunning());
    EXPECT_EQ(controller.state.get(), AppState::recording());
}

// The popover is 310 by 200 and sits 4 pixels from the icon. At the top, x = 600 + 24/2 - 310/2 =
// 457 and y = 0 + 24 + 4 = 28; at the bottom, y = 1000 - 4 - 200 = 796. In the corner, the centred
// x of 1115 is clamped to 1280 - 310 = 970. At the left edge, -144.5 is clamped to 0. On the
// second screen, 1147 is clamped to that screen's left edge at 1280.
TEST(PopoverPlacement, BelowTheIconAboveWhenNoRoomAndAlwaysOnScreen) {
    Rect screen{0, 0, 1280, 1024};
    // A tray at the top: centred below the icon.
    EXPECT_EQ(popoverOrigin({600, 0, 24, 24}, 310, 200, screen), (PopoverOrigin{457, 28}));
    // A tray at the bottom: above the icon.
    EXPECT_EQ(popoverOrigin({600, 1000, 24, 24}, 310, 200, screen), (PopoverOrigin{457, 796}));
    // In the corner: pushed back inside the screen.
    EXPECT_EQ(popoverOrigin({1260, 1000, 20, 24}, 310, 200, screen), (PopoverOrigin{970, 796}));
    // At the pointer near the left edge.
    EXPECT_EQ(popoverOrigin({10, 300, 1, 1}, 310, 200, screen), (PopoverOrigin{0, 305}));
    // A second screen to the right.
    EXPECT_EQ(popoverOrigin({1290, 0, 24, 24}, 310, 200, {1280, 0, 1920, 1080}), (PopoverOrigin{1280, 28}));
    // Preferring above: above with room, below without, above again when neither side has room.
    EXPECT_EQ(popoverOrigin({600, 500, 24, 24}, 310, 200, screen, PopoverSide::above), (PopoverOrigin{457, 296}));
    // At y 100, above would start at 100 - 4 - 200 = -104, off the screen, so the popover goes
    // below at 100 + 24 + 4 = 128.
    EXPECT_EQ(popoverOrigin({600, 100, 24, 24}, 310, 200, screen, PopoverSide::above), (PopoverOrigin{457, 128}));
    // With a height of 950, neither above (-854) nor below (128 + 950 = 1078 > 1024) fits, so it
    // stays above, clamped to the top at 0.
    EXPECT_EQ(popoverOrigin({600, 100, 24, 24}, 310, 950, screen, PopoverSide::above), (PopoverOrigin{457, 0}));
}

}  // namespace
