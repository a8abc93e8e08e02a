/*
 * Checks the popover's presentation helpers against tables of app states and permission flags, and
 * drives PopoverActions through a fixture of fakes wired into a real PermissionManager and
 * MenuBarController. The table tests compare statusPresentation, isBusyWithRegularRecording,
 * popoverContent and liveTranscriptButtonLook row by row, with SCOPED_TRACE naming the row that
 * fails. The action tests call one action and then read the fakes back: the launcher's recorded
 * launches, the pasteboard, the presenter's shown flag and counters bumped by the injected
 * callbacks. Work posted to the manual main queue only takes effect after the test runs it.
 */
#include <gtest/gtest.h>

#include "App/PopoverActions.h"
#include "App/PopoverPresentation.h"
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

// Each row pairs a state with its badge and its busy flag while live transcription is off; the
// third check adds that no state counts as busy with regular recording once live transcription is
// on.
TEST(PopoverPresentation, StateToBadgeAndBusyTable) {
    struct Case {
        AppState state;
        StatusBadge badge;
        bool busy;  // live transcription off
    };
    std::vector<Case> cases = {
        {AppState::idle(), {"Ready", "checkmark.circle.fill", BadgeColor::green}, false},
        {AppState::recording(), {"Recording", "mic.fill", BadgeColor::red}, true},
        {AppState::liveTranscribing(), {"Live", "captions.bubble.fill", BadgeColor::red}, false},
        {AppState::transcribing(), {"Transcribing", "waveform", BadgeColor::blue}, true},
        {AppState::error("m"), {"Error", "exclamationmark.triangle.fill", BadgeColor::red}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.badge.title);
        EXPECT_EQ(statusPresentation(c.state), c.badge);
        EXPECT_EQ(isBusyWithRegularRecording(c.state, false), c.busy);
        EXPECT_FALSE(isBusyWithRegularRecording(c.state, true));
    }
}

TEST(PopoverPresentation, WhatIsShownAndEnabled) {
    struct Case {
        const char* name;
        AppState state;
        bool microphone, accessibility;
        std::optional<std::string> last;
        std::optional<std::string> banner;
        bool permissions, microphoneRequest, accessibilityRequest, canCopy;
    };
    // The rows show that the banner carries the error message only when it is non-empty, that the
    // permission block shows when either access is missing, and that copying needs a non-empty
    // last transcription: an empty string disables it just as nullopt does.
    std::vector<Case> cases = {
        {.name = "all granted, nothing yet",
         .state = AppState::idle(),
         .microphone = true,
         .accessibility = true,
         .last = std::nullopt,
         .banner = std::nullopt,
         .permissions = false,
         .microphoneRequest = false,
         .accessibilityRequest = false,
         .canCopy = false},
        {.name = "only accessibility missing",
         .state = AppState::idle(),
         .microphone = true,
         .accessibility = false,
         .last = "text",
         .banner = std::nullopt,
         .permissions = true,
         .microphoneRequest = false,
         .accessibilityRequest = true,
         .canCopy = true},
        {.name = "only microphone missing",
         .state = AppState::recording(),
         .microphone = false,
         .accessibility = true,
         .last = "",
         .banner = std::nullopt,
         .permissions = true,
         .microphoneRequest = true,
         .accessibilityRequest = false,
         .canCopy = false},
        {.name = "both missing, error",
         .state = AppState::error("Click in a text field before starting dictation."),
         .microphone = false,
         .accessibility = false,
         .last = "x",
         .banner = "Click in a text field before starting dictation.",
         .permissions = true,
         .microphoneRequest = true,
         .accessibilityRequest = true,
         .canCopy = true},
        {.name = "error without text",
         .state = AppState::error(""),
         .microphone = true,
         .accessibility = true,
         .last = std::nullopt,
         .banner = std::nullopt,
         .permissions = false,
         .microphoneRequest = false,
         .accessibilityRequest = false,
         .canCopy = false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto content = popoverContent(c.state, c.microphone, c.accessibility, c.last);
        EXPECT_EQ(content.errorMessage, c.banner);
        EXPECT_EQ(content.showsPermissions, c.permissions);
        EXPECT_EQ(content.showsMicrophoneRequest, c.microphoneRequest);
        EXPECT_EQ(content.showsAccessibilityRequest, c.accessibilityRequest);
        EXPECT_EQ(content.canCopyLastTranscription, c.canCopy);
        // The badge is not a column of the table: for every row it must agree with
        // statusPresentation of the same state.
        EXPECT_EQ(content.badge, statusPresentation(c.state));
    }
}

// Members are constructed in declaration order, so every fake exists before PermissionManager,
// MenuBarController and PopoverActions receive it; moving one of those above a member it uses
// would pass it an object not yet constructed.
struct PopoverActionsFixture : ::testing::Test {
    PopoverActionsFixture() {
        // Lists the control-center program as installed, so that opening a settings pane finds
        // something to launch; the tests then read the launch arguments.
        launcher.installed = {{"gnome-control-center", "/usr/bin/gnome-control-center"}};
        // Gives the controller its presenter before any test toggles the popover.
        controller.setup(presenter);
    }

    ScopedLogCapture capture;
    ManualMainQueue queue;
    FakeMicrophoneAccess microphone;
    FakeAccessibilityTrust accessibility;
    FakeProcessLauncher launcher;
    FakeApplicationActivation activation;
    FakePasteboard pasteboard;
    PermissionManager permissions{microphone, accessibility, launcher, activation, queue};
    FakeMenuBarPresenter presenter;
    MenuBarController controller{queue, pasteboard, permissions};
    int settingsShown = 0, quits = 0, liveStarts = 0, liveStops = 0;
    // Backs the isActive of the live-transcription hooks; tests assign it to make the same toggle
    // start or stop.
    Published<bool> liveActive{false};
    PopoverActions actions{controller,
                           permissions,
                           accessibility,
                           {.isActive = liveActive, .start = [this] { ++liveStarts; }, .stop = [this] { ++liveStops; }},
                           [this] { ++settingsShown; },
                           [this] { ++quits; }};
};

// With the fake's initial permission no settings open; once access is refused, a request opens
// sound settings at once; while undetermined, only a refusal that has been handled on the main
// queue opens them.
TEST_F(PopoverActionsFixture, MicrophoneRequestOpensSoundSettingsOnlyWhenRefused) {
    actions.requestMicrophoneAccess();
    EXPECT_TRUE(launcher.launches.empty());
    microphone.permission = RecordPermission::denied;
    actions.requestMicrophoneAccess();
    ASSERT_EQ(launcher.launches.size(), 1u);
    EXPECT_EQ(launcher.launches[0].arguments, std::vector<std::string>{"sound"});

    microphone.permission = RecordPermission::undetermined;
    actions.requestMicrophoneAccess();
    // The refusal is answered here, but its handling is posted, so the launch count stays at one
    // until the queue runs.
    microphone.answer(false);
    EXPECT_EQ(launcher.launches.size(), 1u) << "only once the answer is on the main queue";
    queue.runUntilIdle();
    EXPECT_EQ(launcher.launches.size(), 2u);
}

// The grant asks the trust fake exactly once and then opens the accessibility pane.
TEST_F(PopoverActionsFixture, AccessibilityGrantAsksThenOpensItsSettings) {
    actions.grantAccessibilityAccess();
    EXPECT_EQ(accessibility.requests, 1);
    ASSERT_EQ(launcher.launches.size(), 1u);
    EXPECT_EQ(launcher.launches[0].arguments, std::vector<std::string>{"universal-access"});
}

// The popover's permission block shows while access is missing: it goes as soon as
// the grant has switched access on, not only when the popover opens again.
TEST_F(PopoverActionsFixture, AGrantThatSucceedsIsSeenAtOnce) {
    // Checking while untrusted makes the published flag false before the grant.
    accessibility.trusted = false;
    permissions.checkAccessibilityPermission();
    ASSERT_FALSE(permissions.accessibilityPermissionGranted.get());
    // The fake now becomes trusted when asked, so the flag can only turn true if the grant action
    // itself checks again and publishes the result.
    accessibility.grantsOnRequest = true;

    actions.grantAccessibilityAccess();

    EXPECT_TRUE(permissions.accessibilityPermissionGranted.get());
}

// The look follows the live flag first: while live runs the stop look wins whatever the dictation
// state; otherwise recording and transcribing dim the start look, and every other state enables
// it.
TEST(PopoverPresentation, LiveTranscriptButtonTable) {
    struct Case {
        const char* name;
        AppState state;
        bool live;
        LiveTranscriptButtonLook look;
    };
    LiveTranscriptButtonLook start{.symbol = "captions.bubble.fill",
                                   .title = "Live Transcript",
                                   .showsChevron = true,
                                   .isStop = false,
                                   .isEnabled = true};
    LiveTranscriptButtonLook stop{.symbol = "stop.fill",
                                  .title = "Stop Live Transcript",
                                  .showsChevron = false,
                                  .isStop = true,
                                  .isEnabled = true};
    // dimmed differs from start only in isEnabled.
    LiveTranscriptButtonLook dimmed = start;
    dimmed.isEnabled = false;
    std::vector<Case> cases = {
        {.name = "idle", .state = AppState::idle(), .live = false, .look = start},
        {.name = "after an error", .state = AppState::error("x"), .live = false, .look = start},
        {.name = "dictation records", .state = AppState::recording(), .live = false, .look = dimmed},
        {.name = "dictation finishes", .state = AppState::transcribing(), .live = false, .look = dimmed},
        {.name = "live", .state = AppState::liveTranscribing(), .live = true, .look = stop},
        // A dictation's status may show while live runs: the button still stops it.
        {.name = "live beside a dictation", .state = AppState::transcribing(), .live = true, .look = stop},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(liveTranscriptButtonLook(c.state, c.live), c.look);
    }
}

// Each toggle is made with the popover open, and the start closes it; setting liveActive then
// turns the same action into a stop without a second start.
TEST_F(PopoverActionsFixture, LiveTranscriptStartsOrStopsByTheRunAndClosesThePopover) {
    controller.togglePopoverFromStatusItem();
    actions.toggleLiveTranscript();
    EXPECT_EQ(liveStarts, 1);
    EXPECT_FALSE(presenter.shown);

    liveActive = true;
    controller.togglePopoverFromStatusItem();
    actions.toggleLiveTranscript();
    EXPECT_EQ(liveStops, 1);
    EXPECT_EQ(liveStarts, 1);

    liveActive = false;
    controller.updateState(AppState::recording());
    // Drains the main queue so the recording state is in effect before the toggle checks it.
    queue.runUntilIdle();
    actions.toggleLiveTranscript();
    EXPECT_EQ(liveStarts, 1) << "refused while a dictation records";
}

// copyTranscriptionToClipboard makes "done" the last transcription; clearing the pasteboard
// afterwards ensures that the later expectation sees the write made by copyLastTranscription.
TEST_F(PopoverActionsFixture, CopySettingsAndQuit) {
    controller.copyTranscriptionToClipboard("done");
    pasteboard.contents.reset();
    controller.togglePopoverFromStatusItem();
    actions.copyLastTranscription();
    EXPECT_EQ(pasteboard.contents, std::optional<std::string>("done"));
    EXPECT_FALSE(presenter.shown) << "the popover closes after a copy";

    // Sets the published flag directly, so openSettings is seen to clear it as well as to call the
    // settings callback.
    controller.isPopoverShown = true;
    actions.openSettings();
    EXPECT_EQ(settingsShown, 1);
    EXPECT_FALSE(controller.isPopoverShown.get());
    actions.quit();
    EXPECT_EQ(quits, 1);
}

}  // namespace
