/*
 * Tests the live transcript coordinator end to end through LiveCoordinatorHarness. It covers
 * starting and stopping runs, and merging the recogniser's committed and provisional text with the
 * user's edits. It also covers failures of the capture, the session or the sound server, clearing,
 * switching the audio source, audio recording with its save dialog, quitting, and AI cleanup.
 * Tests call coordinator methods, make the fake session or engines report, then drain or advance
 * the manual main queue. Assertions read the model, the menu bar's AppState, the busy rule and the
 * fakes' records. Several tests loop over a table on one coordinator, so each row has to leave it
 * stopped for the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "Live/LiveTranscriptCoordinator.h"
#include "Live/LiveWindowControls.h"
#include "LiveAudio/LiveAudioPreferences.h"
#include "LiveCoordinatorHarness.h"
#include "Platform/SoundServerStatus.h"
#include "Runtime/ThreadSerialQueue.h"
#include "doubles/Runtime/ManualTaskRunner.h"

using namespace tandrel;
using namespace tandrel::testing;

namespace {

const LiveAudioConfiguration microphone{LiveAudioMode::microphone, std::nullopt, "System Audio"};
const LiveAudioConfiguration player{LiveAudioMode::systemAudio, "org.example.Player", "Player"};

// gtest makes a new fixture object per test, so mixing in the harness gives each test a fresh
// coordinator and fresh fakes.
struct LiveCoordinatorTest : ::testing::Test, LiveCoordinatorHarness {};

TEST_F(LiveCoordinatorTest, AStartShowsTheWindowListensAndReportsLive) {
    coordinator.start();
    run();
    ASSERT_NE(windows.window, nullptr);
    EXPECT_TRUE(windows.window->visible);
    EXPECT_TRUE(coordinator.isActive.get());
    EXPECT_TRUE(busyRule.isLiveTranscriptionActive());
    EXPECT_TRUE(model().isListening.get());
    EXPECT_EQ(menuBar.state.get(), AppState::liveTranscribing());
    EXPECT_TRUE(capture().isRunning());

    // 4,800 samples reach the session as 9,600 bytes, two bytes per sample, reported at a 48,000
    // Hz rate.
    engines.deliver(buffer(0.5f, 4800, 1));
    EXPECT_EQ(session().receivedBytes.load(), 9600u);
    EXPECT_EQ(session().lastSampleRate.load(), 48000);

    coordinator.start();  // while live: only the window again
    EXPECT_EQ(sessions.made.size(), 1u);
    EXPECT_EQ(windows.made, 1);
    EXPECT_EQ(windows.window->showCount, 2);
    stopWithFinalText("");
    EXPECT_FALSE(busyRule.isLiveTranscriptionActive());
}

TEST_F(LiveCoordinatorTest, AStartIsRefusedWhileADictationRecordsOrTranscribes) {
    dictationBusy = true;
    coordinator.start();
    run();
    EXPECT_FALSE(coordinator.isActive.get());
    EXPECT_TRUE(sessions.made.empty());
    // The busy rule refuses the start and puts its message on the error line; the next successful
    // start clears it.
    EXPECT_EQ(model().errorMessage.get(), "Stop the current recording first.");
    EXPECT_TRUE(windows.window->visible) << "the window is shown all the same";

    dictationBusy = false;
    startLive();
    EXPECT_EQ(model().errorMessage.get(), std::nullopt);
    stopWithFinalText("");
}

TEST_F(LiveCoordinatorTest, UpdatesKeepTheUsersEditsAndStopGivesTheFinalText) {
    startLive();
    update("we meet at noon", "to");
    EXPECT_EQ(model().committedText.get(), "we meet at noon");
    EXPECT_EQ(model().provisionalText.get(), "to");
    EXPECT_EQ(model().fullText(), "we meet at noon to");

    // The edit replaces "noon" with "12:00". The next update is expected to keep the edit and
    // append only what the recogniser added, " today".
    coordinator.editCommittedTranscript("we meet at 12:00");
    update("we meet at noon today");
    EXPECT_EQ(model().committedText.get(), "we meet at 12:00 today");

    // stop() is expected to end listening and the capture at once and to finish the session's
    // input. The menu bar shows transcribing until the final text arrives.
    coordinator.stop();
    EXPECT_FALSE(model().isListening.get());
    EXPECT_TRUE(session().inputFinished.load());
    EXPECT_FALSE(capture().isRunning());
    run();
    EXPECT_EQ(menuBar.state.get(), AppState::transcribing());
    session().finish("we meet at noon today please");
    run();
    // The final text is merged the same way, keeping the edit and appending " please". The merged
    // text also becomes the menu bar's last transcription, and the state returns to idle.
    EXPECT_EQ(model().committedText.get(), "we meet at 12:00 today please");
    EXPECT_EQ(model().provisionalText.get(), "");
    EXPECT_EQ(menuBar.lastTranscription.get(), "we meet at 12:00 today please");
    EXPECT_EQ(menuBar.state.get(), AppState::idle());
    EXPECT_FALSE(coordinator.isStopping());
}

TEST_F(LiveCoordinatorTest, ARunAfterAPauseKeepsTheTranscriptInFront) {
    struct Case {
        const char* label;
        std::string firstRun;
        std::string edited;  // the display after the user's edit; empty: no edit
        std::string secondRun;
        std::string shown;
    };
    // Each row is a stopped run, an optional edit, and a second run. shown is the text the second
    // run's words are expected to follow: joined by a space, or directly when they begin with
    // punctuation.
    const Case cases[] = {
        {"plain", "hello there", "", "general kenobi", "hello there general kenobi"},
        {"edited earlier run", "hello there", "Hello there!", "general kenobi", "Hello there! general kenobi"},
        {"typed after the stop", "hello there", "hello there. Next:", "items", "hello there. Next: items"},
        {"typed into an empty transcript", "", "Notes", "first words", "Notes first words"},
        {"punctuation joins directly", "hello", "", ", and more", "hello, and more"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        // One coordinator serves every row, so the transcript is cleared before each one.
        coordinator.clearTranscript();
        startLive();
        // An empty first run sends no update, only an empty final text.
        if (!test.firstRun.empty()) update(test.firstRun);
        stopWithFinalText(test.firstRun);
        if (!test.edited.empty()) coordinator.editCommittedTranscript(test.edited);

        startLive();
        update(test.secondRun);
        EXPECT_EQ(model().committedText.get(), test.shown);
        // Further updates and the final text must keep the earlier text in front.
        update(test.secondRun + " again");
        EXPECT_EQ(model().committedText.get(), test.shown + " again");
        stopWithFinalText(test.secondRun + " again");
        EXPECT_EQ(model().committedText.get(), test.shown + " again");
    }
}

TEST_F(LiveCoordinatorTest, ACallbackOfAnEndedRunChangesNothing) {
    startLive();
    auto& first = session();
    update("first run");
    stopWithFinalText("first run");
    // An ended session's late update and failure are expected to be dropped: the text does not
    // change and no error is set.
    first.update("late update");
    first.fail("late failure");
    run();
    EXPECT_EQ(model().committedText.get(), "first run");
    EXPECT_EQ(model().errorMessage.get(), std::nullopt);

    startLive();
    // Even while a new run is live, the old session's finish and failure must not touch it.
    first.finish("first run once more");
    first.fail("late failure");
    run();
    EXPECT_TRUE(coordinator.isActive.get()) << "the new run goes on";
    EXPECT_EQ(model().committedText.get(), "first run");
    stopWithFinalText("");
}

TEST_F(LiveCoordinatorTest, ACaptureErrorAfterTheStopLetsTheSessionFinish) {
    startLive();
    update("last words");
    // The capture fails, but the stop comes before the main queue runs. The test expects the stop
    // to win: the session is not cancelled, its final text is used, and no error is shown.
    engines.fail(AudioCaptureFailure{AudioCaptureFailure::Kind::deviceUnavailable, 0});
    coordinator.stop();
    run();
    EXPECT_FALSE(session().cancelled.load());
    session().finish("last words here");
    run();
    EXPECT_EQ(model().committedText.get(), "last words here");
    EXPECT_EQ(model().errorMessage.get(), std::nullopt);
    EXPECT_EQ(menuBar.state.get(), AppState::idle());
}

TEST_F(LiveCoordinatorTest, FailuresEndTheRunWithTheirMessage) {
    // The capture fails while live.
    startLive();
    update("kept");
    // A capture failure while live cancels the session and keeps the committed text. The message
    // is shown on the model and, with a prefix, in the menu bar.
    engines.fail(AudioCaptureFailure{AudioCaptureFailure::Kind::deviceUnavailable, 0});
    run();
    EXPECT_FALSE(coordinator.isActive.get());
    EXPECT_FALSE(busyRule.isLiveTranscriptionActive());
    EXPECT_TRUE(session().cancelled.load());
    EXPECT_EQ(model().errorMessage.get(), "The selected microphone is no longer available.");
    EXPECT_EQ(menuBar.state.get(),
              AppState::error("Live transcription failed: The selected microphone is no longer available."));
    EXPECT_EQ(model().committedText.get(), "kept");

    // The session fails while stopping: the run ends, a late final text is ignored.
    startLive();
    coordinator.stop();
    session().fail("The recogniser broke.");
    // A finish after the failure is expected to be ignored, so "too late" never replaces the
    // earlier text.
    session().finish("too late");
    run();
    EXPECT_FALSE(coordinator.isStopping());
    EXPECT_EQ(model().errorMessage.get(), "The recogniser broke.");
    EXPECT_EQ(menuBar.state.get(), AppState::error("Live transcription failed: The recogniser broke."));
    EXPECT_EQ(model().committedText.get(), "kept");

    // The capture cannot start.
    systemAudio.behaviour.failingStep = "start";
    // The system-audio capture fails at its start step; the session made for the run is expected
    // to be cancelled and some error to be shown.
    coordinator.setAudioConfiguration(player);
    coordinator.start();
    run();
    EXPECT_FALSE(coordinator.isActive.get());
    EXPECT_TRUE(session().cancelled.load());
    EXPECT_TRUE(model().errorMessage.get().has_value());
}

TEST_F(LiveCoordinatorTest, AStartWhileTheStopFinishesListensAsSoonAsItHas) {
    startLive();
    update("first part");
    coordinator.stop();
    // The stop comes at 0 ms and the starts at 150 ms. After 500 ms more with no final text, no
    // second session exists; 30 ms after the finish, the queued start is live.
    mainQueue.advance(milliseconds(150));
    coordinator.start();
    coordinator.start();  // pressed again while waiting
    mainQueue.advance(milliseconds(500));
    EXPECT_FALSE(coordinator.isActive.get()) << "the stop has not finished yet";
    EXPECT_EQ(sessions.made.size(), 1u);

    session().finish("first part done");
    mainQueue.advance(milliseconds(30));
    EXPECT_TRUE(coordinator.isActive.get());
    EXPECT_TRUE(capture().isRunning());
    EXPECT_EQ(sessions.made.size(), 2u);
    EXPECT_EQ(menuBar.state.get(), AppState::liveTranscribing());
    update("second part");
    // The second run's words follow the first run's final text.
    EXPECT_EQ(model().committedText.get(), "first part done second part");
    stopWithFinalText("second part");

    // A stop that never finishes is given up: the start still happens.
    startLive();
    auto& stuck = session();
    coordinator.stop();
    coordinator.start();
    // 5.1 seconds is past the stop's give-up point;
    // ClearWhileLiveGivesUpOnASessionThatNeverFinishes places that point between 4.9 and 5.1
    // seconds.
    mainQueue.advance(seconds(5.1));
    EXPECT_TRUE(stuck.cancelled.load());
    EXPECT_TRUE(coordinator.isActive.get());

    // Closing the window takes the waiting start back.
    coordinator.stop();
    coordinator.start();
    // Closing the window withdraws the waiting start. The count stays at four: two sessions from
    // the first block, the stuck run, and its replacement.
    windows.window->close();
    session().finish("");
    mainQueue.advance(milliseconds(100));
    EXPECT_FALSE(coordinator.isActive.get());
    EXPECT_EQ(sessions.made.size(), 4u);
}

// The window's listening toggle shows at once what a press asked for, and the next
// press means what it shows, also while the last run is still stopping.
TEST_F(LiveCoordinatorTest, TheListeningToggleShowsAQueuedStartAndAPauseTakesItBack) {
    // The toggle is computed from listening and from a queued start, and press acts on what it
    // shows, as the window's button would.
    auto toggleIsOn = [this] {
        return LiveWindowControls::isListeningToggleOn(model().isListening.get(), model().isStartQueued.get());
    };
    auto press = [&] { toggleIsOn() ? coordinator.stop() : coordinator.start(); };
    startLive();
    update("first part");

    press();  // Pause
    EXPECT_FALSE(toggleIsOn());
    mainQueue.advance(milliseconds(50));
    press();  // Start, while the stop finishes
    EXPECT_TRUE(toggleIsOn()) << "the queued start shows at once";
    EXPECT_FALSE(coordinator.isActive.get());
    mainQueue.advance(milliseconds(50));
    press();  // Pause again: the queued start is taken back
    EXPECT_FALSE(toggleIsOn());
    session().finish("first part done");
    mainQueue.advance(milliseconds(100));
    EXPECT_FALSE(coordinator.isActive.get());
    // Only the first session was made, and the menu bar is back to idle.
    EXPECT_EQ(sessions.made.size(), 1u);
    EXPECT_EQ(menuBar.state.get(), AppState::idle());

    // Pause and Start at once: listening again as soon as the stop has finished.
    press();
    run();
    ASSERT_TRUE(coordinator.isActive.get());
    // Pause then Start before the final text: the start is queued and taken up 30 ms after the
    // finish, which makes the third session.
    press();
    press();
    EXPECT_TRUE(toggleIsOn());
    session().finish("");
    mainQueue.advance(milliseconds(30));
    EXPECT_TRUE(coordinator.isActive.get());
    EXPECT_TRUE(toggleIsOn());
    EXPECT_FALSE(model().isStartQueued.get());
    EXPECT_EQ(sessions.made.size(), 3u);

    // A clear while live listens again afterwards and shows it meanwhile; a pause in
    // between keeps the clear and takes back the start.
    update("to be cleared");
    // A clear while live shows the toggle on because it restarts listening after the final text.
    // The pause that follows withdraws that restart, but the clear still happens.
    coordinator.clearTranscript();
    EXPECT_TRUE(toggleIsOn());
    press();
    EXPECT_FALSE(toggleIsOn());
    session().finish("to be cleared");
    mainQueue.advance(milliseconds(30));
    EXPECT_FALSE(coordinator.isActive.get());
    EXPECT_EQ(model().committedText.get(), "");
    EXPECT_EQ(sessions.made.size(), 3u);
}

TEST_F(LiveCoordinatorTest, AFailedRunsTextIsTheLastTranscription) {
    startLive();
    // A run ended by a capture failure is expected to publish the committed and provisional text
    // together as the last transcription.
    update("heard so far", "and more");
    engines.fail(AudioCaptureFailure{AudioCaptureFailure::Kind::deviceUnavailable, 0});
    run();
    EXPECT_FALSE(coordinator.isActive.get());
    EXPECT_EQ(menuBar.lastTranscription.get(), "heard so far and more");

    // A start that fails is no run: the last transcription stays.
    menuBar.addTranscription("dictated since");
    // The added transcription stands for a dictation after that run; a start that fails must not
    // overwrite it.
    engines.behaviour.startFailure = AudioCaptureFailure{AudioCaptureFailure::Kind::deviceUnavailable, 0};
    coordinator.start();
    run();
    EXPECT_FALSE(coordinator.isActive.get());
    EXPECT_EQ(menuBar.lastTranscription.get(), "dictated since");
}

// The failed run's tail was handed over as heard: it stays in the transcript, in front
// of the next run's words.
TEST_F(LiveCoordinatorTest, AFailedRunsProvisionalTailStaysThroughTheNextRun) {
    struct Case {
        const char* label;
        std::function<void(LiveCoordinatorTest&)> fail;
    };
    // Each row ends a run that has a provisional tail in a different way. All rows expect the tail
    // to be folded into the committed text once.
    const Case cases[] = {
        {"the capture fails while live",
         [](LiveCoordinatorTest& t) {
             t.engines.fail(AudioCaptureFailure{AudioCaptureFailure::Kind::deviceUnavailable, 0});
         }},
        {"the session fails while live", [](LiveCoordinatorTest& t) { t.session().fail("The recogniser broke."); }},
        {"the session fails while stopping",
         [](LiveCoordinatorTest& t) {
             t.coordinator.stop();
             t.session().fail("The recogniser broke.");
         }},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        coordinator.clearTranscript();
        engines.behaviour.startFailure.reset();
        startLive();
        update("heard so far", "and more");
        test.fail(*this);
        run();
        ASSERT_FALSE(coordinator.isActive.get());
        EXPECT_EQ(menuBar.lastTranscription.get(), "heard so far and more");
        EXPECT_EQ(model().committedText.get(), "heard so far and more");
        EXPECT_EQ(model().provisionalText.get(), "");
        EXPECT_EQ(model().fullText(), "heard so far and more") << "shown once, not twice";

        startLive();
        update("next words");
        // The next run's words follow the folded tail, and so does the final text.
        EXPECT_EQ(model().committedText.get(), "heard so far and more next words");
        stopWithFinalText("next words");
        EXPECT_EQ(model().committedText.get(), "heard so far and more next words");
        EXPECT_EQ(menuBar.lastTranscription.get(), "heard so far and more next words");
    }
}

TEST_F(LiveCoordinatorTest, LosingTheSoundServerSaysSoEndsTheRecordingAndResumesWhenItIsBack) {
    const LiveAudioConfiguration allSystemAudio{LiveAudioMode::systemAudio, std::nullopt, "System Audio"};
    struct Case {
        const char* label;
        LiveAudioConfiguration configuration;
        std::function<void()> loseServer;
    };
    const Case cases[] = {
        {"microphone", microphone,
         [this] {
             // A connection-terminated status from either source is expected to give the
             // sound-server message rather than a device message.
             engines.fail({AudioCaptureFailure::Kind::serverError, soundServerStatus::connectionTerminated});
         }},
        {"system audio", allSystemAudio, [this] { systemAudio.fail(soundServerStatus::connectionTerminated); }},
    };
    const std::string message = "The sound server stopped. Listening resumes when it is back.";
    // The coordinator and the panel fake are reused across rows, so the count of save requests
    // accumulates.
    std::size_t offered = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        coordinator.setAudioConfiguration(test.configuration);
        startLive();
        // A recording is started so the test can check that the loss ends it and offers what was
        // written.
        coordinator.startAudioRecording();
        update("before the loss");
        test.loseServer();
        run();
        EXPECT_FALSE(coordinator.isActive.get());
        EXPECT_EQ(model().errorMessage.get(), message);
        EXPECT_EQ(menuBar.state.get(), AppState::error("Live transcription failed: " + message));
        EXPECT_FALSE(model().isRecordingAudio.get()) << "nothing is recorded any more";
        // Running the file queue lets the recording finish, so that its save request reaches the
        // panel.
        audioFileQueue.runAll();
        run();
        EXPECT_EQ(savePanel.requests.size(), ++offered) << "what was recorded is offered";
        // The coordinator is expected to be waiting on the sound-server watch; serverIsBack then
        // resumes listening in the same window.
        ASSERT_TRUE(soundServer.isWaiting());

        soundServer.serverIsBack();
        run();
        EXPECT_TRUE(coordinator.isActive.get()) << "listening again without a restart";
        EXPECT_EQ(model().errorMessage.get(), std::nullopt);
        EXPECT_EQ(menuBar.state.get(), AppState::liveTranscribing());
        stopWithFinalText("");
    }

    // The user closed the window meanwhile: it is not brought back.
    startLive();
    systemAudio.fail(soundServerStatus::connectionTerminated);
    run();
    // If the window was closed before the server returns, listening does not resume, and the model
    // shows soundServerBackMessage instead.
    windows.window->close();
    soundServer.serverIsBack();
    run();
    EXPECT_FALSE(coordinator.isActive.get());
    EXPECT_FALSE(windows.window->visible);
    EXPECT_EQ(model().errorMessage.get(), LiveTranscriptCoordinator::soundServerBackMessage);
}

TEST_F(LiveCoordinatorTest, AStartWithoutASoundServerSaysWhyAndOffersToContinueWhenItIsBack) {
    const LiveAudioConfiguration allSystemAudio{LiveAudioMode::systemAudio, std::nullopt, "System Audio"};
    struct Case {
        const char* label;
        LiveAudioConfiguration configuration;
        std::function<void()> breakServer;
        std::string message;
    };
    // A refused connection at engine creation gives "not running", and a timeout at device
    // creation gives "not responding".
    const Case cases[] = {
        {"microphone, no server", microphone,
         [this] {
             engines.behaviour.makeFails = true;
             engines.behaviour.makeFailureStatus = soundServerStatus::connectionRefused;
         },
         "The sound server is not running."},
        {"system audio, server hung", allSystemAudio,
         [this] {
             systemAudio.behaviour.failingStep = "makeDevice";
             systemAudio.behaviour.failureStatus = soundServerStatus::timeout;
         },
         "The sound server is not responding."},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        coordinator.setAudioConfiguration(test.configuration);
        test.breakServer();
        coordinator.start();
        run();
        EXPECT_FALSE(coordinator.isActive.get());
        EXPECT_FALSE(busyRule.isLiveTranscriptionActive());
        EXPECT_EQ(model().errorMessage.get(), test.message);
        EXPECT_EQ(menuBar.state.get(), AppState::error("Live transcription failed: " + test.message));

        // Resetting the fake behaviours stands for a working server again.
        engines.behaviour = {};
        systemAudio.behaviour = {};
        soundServer.serverIsBack();
        run();
        EXPECT_FALSE(coordinator.isActive.get()) << "offered, not started behind the user's back";
        EXPECT_EQ(model().errorMessage.get(), LiveTranscriptCoordinator::soundServerBackMessage);
        startLive();
        stopWithFinalText("");
    }
}

TEST_F(LiveCoordinatorTest, ClearWhileLiveWaitsForTheFinalTextThenStartsAgain) {
    startLive();
    update("old words");
    auto& old = session();
    // A clear while live stops the run first. It empties the text only once the final text
    // arrives, then starts a new session.
    coordinator.clearTranscript();
    EXPECT_FALSE(coordinator.isActive.get());
    mainQueue.advance(milliseconds(100));
    EXPECT_EQ(model().committedText.get(), "old words") << "nothing is cleared before the final text";
    old.finish("old words final");
    mainQueue.advance(milliseconds(100));
    EXPECT_EQ(model().committedText.get(), "");
    EXPECT_TRUE(coordinator.isActive.get());
    EXPECT_EQ(sessions.made.size(), 2u);
    update("new words");
    EXPECT_EQ(model().committedText.get(), "new words");
    stopWithFinalText("new words");
}

TEST_F(LiveCoordinatorTest, ClearWhileLiveGivesUpOnASessionThatNeverFinishes) {
    startLive();
    update("old words");
    auto& old = session();
    coordinator.clearTranscript();
    // At 4.9 s the clear is still waiting. By 5.1 s the session is cancelled, the text is cleared
    // and a new run has started.
    mainQueue.advance(seconds(4.9));
    EXPECT_TRUE(coordinator.isStopping());
    mainQueue.advance(milliseconds(200));
    EXPECT_TRUE(old.cancelled.load());
    EXPECT_EQ(model().committedText.get(), "");
    EXPECT_TRUE(coordinator.isActive.get()) << "the new run started";
    stopWithFinalText("");
}

TEST_F(LiveCoordinatorTest, ClearWhileLiveDoesNotBringBackAWindowTheUserClosed) {
    startLive();
    update("old words");
    // A window closed during the wait keeps the clear but withdraws the restart, so no second
    // session is made.
    coordinator.clearTranscript();
    windows.window->close();
    session().finish("old words");
    mainQueue.advance(milliseconds(100));
    EXPECT_EQ(model().committedText.get(), "") << "the clear happened";
    EXPECT_FALSE(windows.window->visible);
    EXPECT_FALSE(coordinator.isActive.get());
    EXPECT_EQ(sessions.made.size(), 1u);
}

TEST_F(LiveCoordinatorTest, ClearWhileStoppingClearsAtOnceAndTheFinalTextFollows) {
    startLive();
    update("old words");
    coordinator.stop();
    // While already stopping, the clear empties the text at once. The final text that arrives
    // afterwards is shown, not dropped.
    coordinator.clearTranscript();
    EXPECT_EQ(model().committedText.get(), "");
    session().finish("old words final");
    run();
    EXPECT_EQ(model().committedText.get(), "old words final");
}

TEST_F(LiveCoordinatorTest, ClosingTheWindowWhileLiveStops) {
    startLive();
    // Closing the window ends listening at once, but the stop still waits for the session's final
    // text.
    windows.window->close();
    EXPECT_FALSE(coordinator.isActive.get());
    EXPECT_TRUE(coordinator.isStopping());
    session().finish("");
    run();
}

TEST_F(LiveCoordinatorTest, SwitchingTheAudioSource) {
    // While idle: stored and persisted, nothing starts.
    coordinator.setAudioConfiguration(player);
    // The choice is expected to be written to the user defaults as well as to the model.
    EXPECT_EQ(model().audioConfiguration.get(), player);
    EXPECT_EQ(LiveAudioPreferences::configuration(userDefaults), player);
    EXPECT_FALSE(capture().isRunning());

    startLive();
    EXPECT_EQ(capture().currentConfiguration(), player);
    // The same one does nothing, not even clearing the error line.
    model().errorMessage = std::string("kept");
    // Setting the current configuration again is expected to change nothing at all.
    coordinator.setAudioConfiguration(player);
    EXPECT_EQ(model().errorMessage.get(), "kept");

    EXPECT_EQ(session().sourceChanges.load(), 0);
    // Switching while live swaps the capture in place, clears the error line, and tells the
    // session once through sourceChanges.
    coordinator.setAudioConfiguration(microphone);
    EXPECT_EQ(capture().currentConfiguration(), microphone);
    EXPECT_EQ(model().errorMessage.get(), std::nullopt);
    EXPECT_EQ(session().sourceChanges.load(), 1) << "the recogniser learns that the run hears another source";

    // A source that fails while the old one comes back: the run goes on.
    systemAudio.behaviour.failingStep = "createTap";
    // Tap creation fails, so the coordinator is expected to restore the microphone, keep the run
    // going, report the failure, and leave the stored preference on the microphone.
    coordinator.setAudioConfiguration(player);
    EXPECT_EQ(model().errorMessage.get(),
              "Could not change audio source: Tandrel could not create system audio tap (audio server error 3).");
    EXPECT_TRUE(coordinator.isActive.get());
    EXPECT_EQ(model().audioConfiguration.get(), microphone);
    EXPECT_EQ(LiveAudioPreferences::configuration(userDefaults), microphone);
    EXPECT_FALSE(model().isChangingAudioSource.get());
    EXPECT_EQ(session().sourceChanges.load(), 1) << "the old source came back";

    // Neither the new nor the old source starts: the run fails.
    engines.behaviour.startFailure = AudioCaptureFailure{AudioCaptureFailure::Kind::serverError, 1};
    // Now the microphone engine also fails to start, so restoring the old source fails too and the
    // run ends with the change message.
    coordinator.setAudioConfiguration(player);
    run();
    EXPECT_FALSE(coordinator.isActive.get());
    EXPECT_EQ(model().audioConfiguration.get(), microphone);
    ASSERT_TRUE(model().errorMessage.get().has_value());
    EXPECT_TRUE(model().errorMessage.get()->starts_with("The audio source could not be changed"));
    EXPECT_EQ(menuBar.state.get(), AppState::error("Live transcription failed: " + *model().errorMessage.get()));
}

// The recogniser carries what it learned of a source's sound only into more of the same
// source, so each run says which source it hears, with the microphone the capture opens
// (with "System Default", the device that is the default when the run starts).
TEST_F(LiveCoordinatorTest, EachRunTellsTheRecogniserWhichSourceItHears) {
    // The catalog's only device is the default input, and the settings ask for the system default,
    // so microphone runs are expected to report that device's UID and open ID 42.
    catalog.setDevices({{.id = 42, .uid = "alsa_input.usb", .name = "USB Mic", .hasInput = true}});
    catalog.setDefaultInput("alsa_input.usb");
    settings.setInputDeviceUID("System Default");
    using Kind = SpeechAudioSource::Kind;
    struct Case {
        const char* label;
        LiveAudioConfiguration configuration;
        SpeechAudioSource heard;
    };
    const Case cases[] = {
        {"microphone", microphone, {.kind = Kind::microphone, .microphoneDevice = "alsa_input.usb"}},
        {"an application", player, {.kind = Kind::systemAudio, .microphoneDevice = {}}},
        {"both",
         {LiveAudioMode::microphoneAndSystemAudio, std::nullopt, "All System Audio"},
         {.kind = Kind::microphoneAndSystemAudio, .microphoneDevice = "alsa_input.usb"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        coordinator.setAudioConfiguration(test.configuration);
        startLive();
        EXPECT_EQ(session().source, test.heard);
        // Only sources that include the microphone name a device, so only those rows check the
        // opened engine.
        if (!test.heard.microphoneDevice.empty()) {
            ASSERT_NE(engines.newestEngine(), nullptr);
            EXPECT_EQ(engines.newestEngine()->currentDevice, AudioDeviceID{42}) << "the capture opened that microphone";
        }
        stopWithFinalText("");
    }
}

// The microphone modes ask the sound server for their device on a worker, here one
// that answers only when the test runs it.
struct LiveMicrophoneLookupTest : LiveCoordinatorTest {
    LiveMicrophoneLookupTest() {
        catalog.setDevices({{.id = 42, .uid = "alsa_input.usb", .name = "USB Mic", .hasInput = true}});
        catalog.setDefaultInput("alsa_input.usb");
        settings.setInputDeviceUID("System Default");
        run();  // the device list the settings offer
    }
    LiveTranscriptCoordinator::Services lookingUpServices() {
        auto looking = services(nullptr, &lookupWindows);
        // Routing device lookups through the manual runner holds each microphone start until the
        // test runs the lookups.
        looking.capture.microphone.deviceLookups = &deviceLookups;
        return looking;
    }
    bool toggleIsOn(LiveTranscriptCoordinator& live) {
        return LiveWindowControls::isListeningToggleOn(live.model().isListening.get(),
                                                       live.model().isStartQueued.get());
    }

    ManualTaskRunner deviceLookups;
    FakeLiveTranscriptWindows lookupWindows;
};

TEST_F(LiveMicrophoneLookupTest, TheMainThreadAsksTheServerNothingAndTheRunStartsOnTheAnswer) {
    using Kind = SpeechAudioSource::Kind;
    struct Case {
        const char* label;
        LiveAudioConfiguration configuration;
        SpeechAudioSource heard;
    };
    const Case cases[] = {
        {"microphone", microphone, {.kind = Kind::microphone, .microphoneDevice = "alsa_input.usb"}},
        {"both",
         {LiveAudioMode::microphoneAndSystemAudio, std::nullopt, "All System Audio"},
         {.kind = Kind::microphoneAndSystemAudio, .microphoneDevice = "alsa_input.usb"}},
    };
    // This second coordinator uses lookupWindows, so lookupWindows.window belongs to it and not to
    // the harness coordinator.
    LiveTranscriptCoordinator live{lookingUpServices()};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        live.setAudioConfiguration(test.configuration);
        // Comparing queryCount before and after start shows that the main thread made no catalog
        // query.
        const int asked = catalog.queryCount();
        live.start();
        live.start();  // pressed again while it waits
        run();
        EXPECT_EQ(catalog.queryCount(), asked) << "the main thread asks the server nothing";
        // Two presses queue a single lookup.
        EXPECT_EQ(deviceLookups.pendingCount(), 1u);
        EXPECT_FALSE(live.isActive.get());
        EXPECT_FALSE(live.capture().isRunning());
        EXPECT_TRUE(toggleIsOn(live)) << "the window shows the start at once";
        // While the lookup is pending, the busy rule already reports live transcription, which
        // blocks dictation, but the menu bar stays idle.
        EXPECT_TRUE(busyRule.isLiveTranscriptionActive()) << "no dictation starts meanwhile";
        EXPECT_EQ(menuBar.state.get(), AppState::idle());

        deviceLookups.runAll();
        // Reading the count after runAll isolates any queries that the start then makes on the
        // main queue.
        const int looked = catalog.queryCount();
        run();
        EXPECT_EQ(catalog.queryCount(), looked) << "the start asks the server nothing more";
        ASSERT_TRUE(live.isActive.get());
        EXPECT_EQ(session().source, test.heard);
        ASSERT_NE(engines.newestEngine(), nullptr);
        EXPECT_EQ(engines.newestEngine()->currentDevice, AudioDeviceID{42});
        EXPECT_EQ(menuBar.state.get(), AppState::liveTranscribing());
        live.stop();
        session().finish("");
        run();
    }

    // System audio needs no microphone: it starts at once.
    live.setAudioConfiguration(player);
    // System audio needs no device lookup, so start makes the run active before any queue runs.
    live.start();
    EXPECT_TRUE(live.isActive.get());
    EXPECT_EQ(deviceLookups.pendingCount(), 0u);
    live.stop();
}

// Whatever takes the start back before the answer leaves nothing running, and the late
// answer starts nothing.
TEST_F(LiveMicrophoneLookupTest, AStartTakenBackBeforeTheAnswerNeverHappens) {
    struct Case {
        const char* label;
        std::function<void(LiveTranscriptCoordinator&)> meanwhile;
        std::optional<std::string> error;
    };
    // Only the dictation row expects an error, the busy message, because the answer arrives after
    // the dictation side became busy.
    const Case cases[] = {
        {"stopped", [](LiveTranscriptCoordinator& live) { live.stop(); }, std::nullopt},
        {"window closed", [this](LiveTranscriptCoordinator&) { lookupWindows.window->close(); }, std::nullopt},
        {"quitting", [](LiveTranscriptCoordinator& live) { live.finishForTermination(seconds(1)); }, std::nullopt},
        {"a dictation got busy", [this](LiveTranscriptCoordinator&) { dictationBusy = true; },
         LiveTranscriptCoordinator::dictationBusyMessage},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        dictationBusy = false;
        const auto sessionsMade = sessions.made.size();
        const int enginesMade = engines.engineCount();
        // A fresh coordinator per row gives each row its own lookup; session and engine counts are
        // compared with their values from before the row.
        LiveTranscriptCoordinator live{lookingUpServices()};
        live.start();
        run();
        ASSERT_EQ(deviceLookups.pendingCount(), 1u);

        test.meanwhile(live);
        deviceLookups.runAll();
        run();
        EXPECT_FALSE(live.isActive.get());
        EXPECT_FALSE(live.capture().isRunning());
        EXPECT_FALSE(toggleIsOn(live));
        EXPECT_FALSE(busyRule.isLiveTranscriptionActive());
        EXPECT_EQ(sessions.made.size(), sessionsMade);
        EXPECT_EQ(engines.engineCount(), enginesMade);
        EXPECT_EQ(live.model().errorMessage.get(), test.error);
        EXPECT_EQ(menuBar.state.get(), AppState::idle());
    }

    // A stop and a new start before the first answer: only the new start runs.
    dictationBusy = false;
    LiveTranscriptCoordinator live{lookingUpServices()};
    const auto sessionsMade = sessions.made.size();
    live.start();
    live.stop();
    live.start();
    // The stop does not remove the first lookup from the runner, so two are pending; running both
    // is expected to start exactly one run.
    EXPECT_EQ(deviceLookups.pendingCount(), 2u);
    deviceLookups.runAll();
    run();
    EXPECT_TRUE(live.isActive.get());
    EXPECT_EQ(sessions.made.size(), sessionsMade + 1);
    live.stop();
    session().finish("");
    run();
    EXPECT_EQ(menuBar.state.get(), AppState::idle());
}

TEST_F(LiveCoordinatorTest, TheSummarySidebarTogglesTheAgent) {
    std::vector<bool> seen;
    // The subscription records each visibility change, so the toggle is checked to emit true and
    // then false.
    auto watch = model().isSummaryVisible.subscribe([&](bool visible) { seen.push_back(visible); });
    coordinator.toggleSummary();
    run();
    EXPECT_TRUE(model().isSummaryVisible.get());
    // Showing the sidebar is expected to create the summary agent. Hiding it removes the agent and
    // resets the summary state to idle.
    EXPECT_TRUE(coordinator.summaryCoordinator().hasAgent());
    coordinator.toggleSummary();
    run();
    EXPECT_FALSE(model().isSummaryVisible.get());
    EXPECT_FALSE(coordinator.summaryCoordinator().hasAgent());
    EXPECT_EQ(model().summaryState.get(), LiveSummaryState::idle());
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

struct LiveRecordingTest : LiveCoordinatorTest {
    // Finishes the recording, then runs the file queue and the main queue so that the save request
    // is posted. It seeds the created path in recordingFiles because the encoded-file fake and the
    // recording-file fake keep separate maps.
    std::filesystem::path finishRecording(bool attach = true) {
        coordinator.finishAudioRecordingAndPromptForSave(attach);
        audioFileQueue.runAll();
        run();
        auto path = encodedFiles.createdPaths().back();
        recordingFiles.files[path] = "audio";
        return path;
    }
};

TEST_F(LiveRecordingTest, ARecordingStartsOnlyWhileListeningAndWritesWhatTheSessionHears) {
    // No run is listening yet, so the request is ignored.
    coordinator.startAudioRecording();
    EXPECT_FALSE(model().isRecordingAudio.get());

    startLive();
    coordinator.startAudioRecording();
    // A second start while recording is expected to create no second file.
    coordinator.startAudioRecording();
    EXPECT_TRUE(model().isRecordingAudio.get());
    EXPECT_EQ(encodedFiles.createdPaths().size(), 1u);
    engines.deliver(buffer(0.5f, 4800, 1));
    audioFileQueue.runAll();

    // Stopping the run does not end the recording.
    stopWithFinalText("");
    EXPECT_TRUE(model().isRecordingAudio.get());

    coordinator.finishAudioRecordingAndPromptForSave(true);
    // A second finish while finishing is ignored. isFinishingAudioRecording stays true until both
    // queues have run.
    coordinator.finishAudioRecordingAndPromptForSave(true);
    EXPECT_TRUE(model().isFinishingAudioRecording.get());
    audioFileQueue.runAll();
    run();
    EXPECT_FALSE(model().isFinishingAudioRecording.get());
    auto record = encodedFiles.record(encodedFiles.createdPaths().back());
    // The file holds the 4,800 samples delivered before the run stopped.
    EXPECT_EQ(record.samples.size(), 4800u);
    EXPECT_TRUE(record.finished);
    ASSERT_EQ(savePanel.requests.size(), 1u);
    // The suggested name is formatted from the harness clock's wall time.
    EXPECT_EQ(savePanel.requests[0].suggestedName, "Tandrel Recording 2027-01-15 08.00.00.m4a");
    EXPECT_TRUE(savePanel.requests[0].attachToLiveWindow);
}

TEST_F(LiveRecordingTest, SaveMovesTheFileAndCancelDeletesIt) {
    startLive();
    coordinator.startAudioRecording();
    auto first = finishRecording();
    // A chosen path moves the file there, nullopt deletes it, and a failed move keeps it and names
    // its path in the error.
    savePanel.answer(std::filesystem::path("/home/tester/talk.m4a"));
    EXPECT_TRUE(recordingFiles.files.contains("/home/tester/talk.m4a"));
    EXPECT_FALSE(recordingFiles.files.contains(first));

    coordinator.startAudioRecording();
    auto second = finishRecording();
    savePanel.answer(std::nullopt);
    EXPECT_FALSE(recordingFiles.files.contains(second));

    coordinator.startAudioRecording();
    auto third = finishRecording();
    recordingFiles.moveFailure = "Permission denied";
    savePanel.answer(std::filesystem::path("/root/talk.m4a"));
    EXPECT_TRUE(recordingFiles.files.contains(third));
    EXPECT_EQ(model().errorMessage.get(),
              "Could not save the recording: Permission denied. The temporary file "
              "remains at " +
                  third.string() + ".");
    stopWithFinalText("");
}

TEST_F(LiveRecordingTest, AWriteFailureFinishesTheRecordingAndOffersWhatWasWritten) {
    startLive();
    coordinator.startAudioRecording();
    // Writes fail on the file queue, so the recording is expected to end with an error and still
    // offer what was written.
    encodedFiles.writesFail = true;
    engines.deliver(buffer(0.5f, 4800, 1));
    audioFileQueue.runAll();
    run();
    ASSERT_TRUE(model().errorMessage.get().has_value());
    EXPECT_TRUE(model().errorMessage.get()->starts_with("Could not write the audio recording: "));
    EXPECT_FALSE(model().isRecordingAudio.get());
    // A second pass over both queues lets the finishing work reach the save panel.
    audioFileQueue.runAll();
    run();
    EXPECT_EQ(savePanel.requests.size(), 1u);
    stopWithFinalText("");
}

TEST_F(LiveRecordingTest, ClosingTheWindowOffersTheRecordingFreeStanding) {
    startLive();
    coordinator.startAudioRecording();
    // Closing the window ends the recording and offers it with attachToLiveWindow false.
    windows.window->close();
    audioFileQueue.runAll();
    run();
    ASSERT_EQ(savePanel.requests.size(), 1u);
    EXPECT_FALSE(savePanel.requests[0].attachToLiveWindow);
    session().finish("");
    run();
}

TEST_F(LiveRecordingTest, StartUpKeepsLeftoverRecordings) {
    // files is the folder that services() passes as the recording folder, so this leftover sits
    // where the sweep looks.
    auto leftover = files.directory() / "Tandrel Live Recording 1234.m4a";
    recordingFiles.files[leftover] = "audio";
    recordingFiles.files[files.directory() / "dictation.wav"] = "other";
    coordinator.keepLeftoverRecordings();
    EXPECT_FALSE(recordingFiles.files.contains(leftover));
    // Exactly one file is expected in the kept directory: the .m4a leftover, not the dictation
    // .wav.
    EXPECT_EQ(std::count_if(recordingFiles.files.begin(), recordingFiles.files.end(),
                            [&](auto& entry) { return entry.first.parent_path() == recordingFiles.keptDirectory; }),
              1);
}

TEST_F(LiveCoordinatorTest, QuittingWhileRecordingKeepsTheFinishedFile) {
    // The file is finished on the recorder's own thread: the main queue runs no more.
    ThreadSerialQueue fileThread{"live-audio-file-test"};
    FakeLiveTranscriptWindows otherWindows;
    // This second coordinator writes its files on a real thread and has its own windows.
    LiveTranscriptCoordinator quitting{services(&fileThread, &otherWindows)};
    quitting.start();
    run();
    quitting.startAudioRecording();
    ASSERT_TRUE(quitting.model().isRecordingAudio.get());
    engines.deliver(buffer(0.5f, 4800, 1));
    auto temporary = encodedFiles.createdPaths().back();
    recordingFiles.files[temporary] = "audio";

    // With a 5-second allowance, termination is expected to cancel the session and finish the file
    // on its thread. It also keeps the file under the dated name, all before returning, because
    // the main queue is not run.
    quitting.finishForTermination(seconds(5));
    EXPECT_FALSE(busyRule.isLiveTranscriptionActive());
    EXPECT_TRUE(sessions.last().cancelled.load());
    EXPECT_TRUE(encodedFiles.record(temporary).finished);
    EXPECT_EQ(encodedFiles.record(temporary).samples.size(), 4800u);
    EXPECT_FALSE(recordingFiles.files.contains(temporary));
    EXPECT_TRUE(
        recordingFiles.files.contains(recordingFiles.keptDirectory / "Tandrel Recording 2027-01-15 08.00.00.m4a"));
    EXPECT_TRUE(logs.contains("Kept the live audio recording at " + recordingFiles.keptDirectory.string()));
}

TEST_F(LiveCoordinatorTest, QuittingBetweenTheEndOfARecordingAndTheSaveDialogKeepsTheFile) {
    ThreadSerialQueue fileThread{"live-audio-file-test"};
    FakeLiveTranscriptWindows otherWindows;
    LiveTranscriptCoordinator quitting{services(&fileThread, &otherWindows)};
    quitting.start();
    run();
    quitting.startAudioRecording();
    engines.deliver(buffer(0.5f, 4800, 1));
    auto temporary = encodedFiles.createdPaths().back();
    recordingFiles.files[temporary] = "audio";
    // The end of the recording was requested, but its completion never runs on the main queue.
    // Termination is expected to keep the file anyway, and a later main-queue run must not open a
    // dialog for it.
    quitting.finishAudioRecordingAndPromptForSave(true);
    ASSERT_TRUE(quitting.model().isFinishingAudioRecording.get());

    // The file's completion is posted to the main queue, which runs no more.
    quitting.finishForTermination(seconds(5));
    EXPECT_TRUE(encodedFiles.record(temporary).finished);
    EXPECT_FALSE(recordingFiles.files.contains(temporary));
    EXPECT_TRUE(
        recordingFiles.files.contains(recordingFiles.keptDirectory / "Tandrel Recording 2027-01-15 08.00.00.m4a"));
    run();
    EXPECT_TRUE(savePanel.requests.empty()) << "no dialog for a file that was kept";
}

TEST_F(LiveCoordinatorTest, ARecordingThatCannotBeKeptIsToldAtTheNextStartWithItsPlace) {
    auto leftover = files.directory() / "Tandrel Live Recording 1234.m4a";
    recordingFiles.files[leftover] = "audio";
    // With every move failing, the leftover stays where it is, and both the model and the menu bar
    // show the reason and the path.
    recordingFiles.moveFailure = "No space left on device";
    coordinator.keepLeftoverRecordings();
    run();
    const std::string told =
        "Could not keep a live recording: No space left on device. It remains at " + leftover.string() + ".";
    EXPECT_EQ(model().errorMessage.get(), told);
    EXPECT_EQ(menuBar.state.get(), AppState::error(told));
    EXPECT_TRUE(recordingFiles.files.contains(leftover));
}

TEST_F(LiveCoordinatorTest, AnAICleanupKeepsWhatArrivedMeanwhile) {
    struct Case {
        const char* label;
        std::string userEditBeforeResult;  // replaces the display; empty: none
        std::string recognisedMeanwhile;   // the session's text when the result comes
        std::string cleanedText;
        std::string shown;
        std::optional<std::string> error;
    };
    // Each row sends "hello world" to cleanup. What the user and the recogniser change before the
    // result decides whether the cleaned text can be laid over the start with the new tail kept,
    // or whether the result is refused with an error.
    const Case cases[] = {
        {"nothing new", "", "hello world", "Hello, world.", "Hello, world.", std::nullopt},
        {"words arrived", "", "hello world how are", "Hello, world.", "Hello, world. how are", std::nullopt},
        {"a full stop arrived", "", "hello world.", "Hello, world", "Hello, world.", std::nullopt},
        {"the user edited the beginning", "HELLO world", "hello world again", "Hello, world.", "Hello, world. again",
         std::nullopt},
        {"rewritten and edited", "HELLO world", "yellow world", "Hello, world.", "yellow world",
         "The transcript changed too much while AI cleanup was running. Try again."},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        coordinator.clearTranscript();
        cleanups.clear();
        startLive();
        model().summaryContext = std::string("a meeting");
        update("hello world");
        coordinator.cleanupTranscript();
        coordinator.cleanupTranscript();  // a second press while one runs
        ASSERT_EQ(cleanups.size(), 1u);
        EXPECT_EQ(cleanups[0].transcript, "hello world");
        EXPECT_EQ(cleanups[0].context, "a meeting");
        EXPECT_TRUE(model().isCleaningTranscript.get());

        if (!test.userEditBeforeResult.empty()) coordinator.editCommittedTranscript(test.userEditBeforeResult);
        // Rows whose recognised text is unchanged send no update.
        if (test.recognisedMeanwhile != "hello world") update(test.recognisedMeanwhile);
        cleaned(0, test.cleanedText);
        EXPECT_EQ(model().committedText.get(), test.shown);
        EXPECT_EQ(model().cleanupErrorMessage.get(), test.error);
        EXPECT_FALSE(model().isCleaningTranscript.get());
        stopWithFinalText(test.recognisedMeanwhile);
    }
}

TEST_F(LiveCoordinatorTest, ACleanupFailureIsShownAndAClearCancelsTheCleanup) {
    startLive();
    update("hello world");
    coordinator.cleanupTranscript();
    // A completion with no cleaned text and an error description shows the prefixed error and
    // leaves the text as it was.
    cleanups[0].completion({.cleanedText = std::nullopt, .errorDescription = "Codex is not signed in."});
    run();
    EXPECT_EQ(model().cleanupErrorMessage.get(), "AI cleanup failed: Codex is not signed in.");
    EXPECT_EQ(model().committedText.get(), "hello world");

    // Starting a new cleanup clears the previous error line.
    coordinator.cleanupTranscript();
    ASSERT_EQ(cleanups.size(), 2u);
    EXPECT_EQ(model().cleanupErrorMessage.get(), std::nullopt);
    stopWithFinalText("hello world");
    // The clear cancels the pending cleanup through the handle the harness returned; its later
    // result is expected to be ignored.
    coordinator.clearTranscript();
    EXPECT_TRUE(cleanups[1].cancelled);
    EXPECT_FALSE(model().isCleaningTranscript.get());
    cleaned(1, "Too late.");
    EXPECT_EQ(model().committedText.get(), "");
    EXPECT_EQ(model().cleanupErrorMessage.get(), std::nullopt);

    coordinator.cleanupTranscript();  // a blank transcript
    // No request is made for the blank transcript, so the count stays at two.
    EXPECT_EQ(cleanups.size(), 2u);
}

}  // namespace
