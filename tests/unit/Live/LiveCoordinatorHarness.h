/*
 * Builds a live transcription coordinator on fakes so that a test can drive a run step by step in
 * virtual time. The constructor installs the menu bar controller over a fake presenter and points
 * the busy rule at the dictationBusy flag. It also records each app state the menu bar shows.
 * services() assembles the coordinator's dependency bundle from the members, and can swap the file
 * queue or the window factory so that a test can build a second coordinator beside the default
 * one. Helpers such as update, stopWithFinalText and cleaned act on the fake session or on a
 * requested cleanup, then drain the main queue, so their effects are visible when they return.
 */
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "App/MenuBarController.h"
#include "App/PermissionManager.h"
#include "Live/LiveTranscriptCoordinator.h"
#include "doubles/App/FakeAccessibilityTrust.h"
#include "doubles/App/FakeApplicationActivation.h"
#include "doubles/App/FakeMenuBarPresenter.h"
#include "doubles/App/FakeProcessLauncher.h"
#include "doubles/Audio/FakeMicrophoneAccess.h"
#include "doubles/Audio/FakeSoundServerWatch.h"
#include "doubles/Insertion/FakePasteboard.h"
#include "doubles/Live/FakeLiveSpeechSession.h"
#include "doubles/Live/FakeLiveTranscriptWindow.h"
#include "doubles/Live/FakeRecordingFiles.h"
#include "doubles/Live/FakeSummaryAgent.h"
#include "doubles/Live/FakeURLOpener.h"
#include "doubles/LiveAudio/FakeEncodedAudioFiles.h"
#include "unit/LiveAudio/LiveAudioHarness.h"

namespace tandrel::testing {

// One AI cleanup the coordinator asked for; the test answers it.
struct RequestedCleanup {
    std::string transcript;
    std::string context;
    std::function<void(TranscriptCleanupOutcome)> completion;
    // Set through the cancel handle that cleanTranscript returns, so a test can check that a clear
    // withdrew the request.
    bool cancelled = false;
};

// Live transcription over the live sources' fakes, a fake session per run, the real
// menu bar and fakes of the window, save dialog, files and AI cleanup; virtual time.
struct LiveCoordinatorHarness : LiveAudioPlatformHarness {
    LiveCoordinatorHarness() {
        menuBar.setup(presenter);
        // The closure reads the flag on each query, so a test can flip dictationBusy at any point
        // without registering the rule again.
        busyRule.setDictationBusy([this] { return dictationBusy; });
        // Keeping the Subscription in states keeps the callback alive as long as the harness.
        // shownStates keeps the whole sequence, not only the latest state.
        states = menuBar.state.subscribe([this](const AppState& state) { shownStates.push_back(state); });
    }

    // `fileQueue` writes the recordings (the manual one when none).
    LiveTranscriptCoordinator::Services services(SerialQueue* fileQueue = nullptr,
                                                 FakeLiveTranscriptWindows* windowMaker = nullptr) {
        // A replacement file queue changes only where recordings are written; the file side is
        // still given the harness's mainQueue alongside it.
        return {.mainQueue = mainQueue,
                .pasteboard = pasteboard,
                .userDefaults = userDefaults,
                .capture = {.microphone = microphonePlatform(), .systemAudio = tapPlatform(), .mixerQueue = mixerQueue},
                .audioFile = {.mainQueue = mainQueue,
                              .queue = fileQueue ? *fileQueue : audioFileQueue,
                              .files = encodedFiles},
                .makeSession = sessions.factory(),
                .makeSummaryAgent = agents.factory(),
                .browser = browser,
                .saver = {.savePanel = savePanel,
                          .files = recordingFiles,
                          .recordingFolders = {&files},
                          .clock = clock,
                          .timeZone = "UTC"},
                .cleanTranscript =
                    [this](const std::string& transcript, const std::string& context,
                           std::function<void(TranscriptCleanupOutcome)> completion) {
                        // The entry is addressed by index rather than by reference because later
                        // push_back calls may reallocate the vector, which would leave a stored
                        // reference dangling.
                        auto index = cleanups.size();
                        cleanups.push_back({transcript, context, std::move(completion)});
                        return TranscriptCleanupCancel([this, index] { cleanups[index].cancelled = true; });
                    },
                .makeWindow = (windowMaker ? *windowMaker : windows).factory(),
                .busyRule = busyRule,
                .soundServer = soundServer,
                .statusReport = menuBar};
    }

    LiveTranscriptModel& model() { return coordinator.model(); }
    LiveAudioCaptureController& capture() { return coordinator.capture(); }
    // This returns the newest session, so after a restart it no longer refers to the previous run;
    // a test that needs the old session keeps its own reference.
    FakeLiveSpeechSession& session() { return sessions.last(); }
    void run() { mainQueue.runUntilIdle(); }
    void startLive() {
        coordinator.start();
        run();
        // ASSERT_TRUE in a void helper only returns from the helper on failure; the calling test
        // goes on.
        ASSERT_TRUE(coordinator.isActive.get());
    }
    // The session's thread reports, then the main queue runs.
    void update(const std::string& committed, const std::string& provisional = "") {
        session().update(committed, provisional);
        run();
    }
    void stopWithFinalText(const std::string& finalText) {
        // stop() comes before finish so that the final text arrives while the coordinator is
        // stopping, which is the state in which it waits for one.
        coordinator.stop();
        session().finish(finalText);
        run();
    }
    void cleaned(std::size_t index, std::string text) {
        // An empty errorDescription together with cleaned text is the success shape; the failure
        // test passes a nullopt text with a description instead.
        cleanups[index].completion({.cleanedText = std::move(text), .errorDescription = {}});
        run();
    }

    FakePasteboard pasteboard;
    ManualSerialQueue audioFileQueue;
    FakeEncodedAudioFiles encodedFiles;
    FakeLiveSpeechSessions sessions;
    FakeSummaryAgents agents{mainQueue};
    FakeURLOpener browser;
    FakeRecordingSavePanel savePanel;
    FakeRecordingFiles recordingFiles;
    FakeLiveTranscriptWindows windows;
    std::vector<RequestedCleanup> cleanups;
    bool dictationBusy = false;  // the dictation side, as the busy rule tells it
    BusyRule busyRule;
    FakeSoundServerWatch soundServer;

    FakeMicrophoneAccess microphoneAccess;
    FakeAccessibilityTrust accessibility;
    FakeProcessLauncher launcher;
    FakeApplicationActivation activation;
    PermissionManager permissions{microphoneAccess, accessibility, launcher, activation, mainQueue};
    FakeMenuBarPresenter presenter;
    MenuBarController menuBar{mainQueue, pasteboard, permissions};
    std::vector<AppState> shownStates;
    Subscription states;

    // Members are initialised in declaration order, so the menu bar, busy rule and fakes that
    // services() reads already exist; coordinator must stay the last member.
    LiveTranscriptCoordinator coordinator{services()};
};

}  // namespace tandrel::testing
