/*
 * Drives the recording coordinator end to end through DictationHarness, whose fakes play the
 * hotkey, sound-server device lookups, capture engines, speech recognition, accessibility focus,
 * pasteboard, files and sounds. Time moves only when a test runs or advances the manual main
 * queue. Work done off the main thread waits in deviceLookups and taskRunner until
 * answerDeviceLookups or runAll releases it, so each test chooses when a device answer or a
 * completion lands. Tests then read back the published statuses, the indicator, typed field text,
 * clipboard writes, leftover chunk files, played sounds and log lines. Table tests build a fresh
 * harness for every row under SCOPED_TRACE.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "DictationHarness.h"

using namespace tandrel;
using namespace tandrel::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using Steps = std::vector<ScriptedSpeechRecognition::Step>;
using Statuses = std::vector<AppState>;
using Sounds = std::vector<std::string>;

// Expected entries for the harness's statuses list; error states are built in each test because
// they carry a message.
const AppState recording = AppState::recording();
const AppState transcribing = AppState::transcribing();
const AppState idle = AppState::idle();
// The message that every failed field binding is expected to publish as its error.
const char* const clickInAField = "Click in a text field before starting dictation.";

// Joins the gtest fixture with the harness, so TEST_F bodies call harness members unqualified.
struct DictationTest : ::testing::Test, DictationHarness {};

// --- one dictation from the press to the completion ----------------------------------

TEST(DictationRun, RecordsTranscribesAndEndsIdleWithTheChunkDeletedAndTheIndicatorHidden) {
    // buffers is how much audio is spoken, steps scripts phrases finalised while recording, and
    // atTheEnd is what the recogniser gives at completion.
    struct Case {
        const char* name;
        bool soundFeedback;
        bool held;  // held past the threshold and released, else tap-to-toggle
        int buffers;
        Steps steps;
        std::vector<SpeechTranscriptionResult> atTheEnd;
        int phrasesWhileRecording;
        std::string fieldText;
        std::optional<std::string> last;
        Sounds sounds;
    };
    // Each phrase is typed followed by a space, so the first row types "hello world how are you
    // and goodbye " while its last transcription has no trailing space; the last row speaks
    // nothing, and its end results are neither typed nor kept.
    const Case cases[] = {
        {.name = "tap-to-toggle, phrases while recording and at the end, sounds on",
         .soundFeedback = true,
         .held = false,
         .buffers = 2,
         .steps = {{1, finalPhrase("hello world")}, {2, finalPhrase("how are you")}},
         .atTheEnd = {finalPhrase("and goodbye")},
         .phrasesWhileRecording = 2,
         .fieldText = "hello world how are you and goodbye ",
         .last = "hello world how are you and goodbye",
         .sounds = {"Start", "End"}},
        {.name = "held, sound feedback off",
         .soundFeedback = false,
         .held = true,
         .buffers = 1,
         .steps = {{1, finalPhrase("quiet words")}},
         .atTheEnd = {},
         .phrasesWhileRecording = 1,
         .fieldText = "quiet words ",
         .last = "quiet words",
         .sounds = {}},
        {.name = "stopped before any phrase was finalised",
         .soundFeedback = true,
         .held = false,
         .buffers = 0,
         .steps = {},
         .atTheEnd = {finalPhrase("never reported")},
         .phrasesWhileRecording = 0,
         .fieldText = "",
         .last = std::nullopt,
         .sounds = {"Start", "End"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DictationHarness h;
        h.settings.setSoundFeedbackEnabled(c.soundFeedback);
        h.recognition.steps = c.steps;
        h.recognition.finalResults = c.atTheEnd;
        auto field = DictationHarness::textField("field");
        h.focus(field);
        h.launch();

        // Recording starts only after the device lookup is answered; a held key then passes the
        // hold threshold within 500 ms, while an early release leaves tap-to-toggle mode.
        h.press();
        h.mainQueue.runUntilIdle();
        h.answerDeviceLookups();
        if (c.held) {
            h.mainQueue.advance(milliseconds(500));
        } else {
            h.release();
            h.mainQueue.runUntilIdle();
        }
        EXPECT_EQ(h.statuses, Statuses{recording});
        EXPECT_TRUE(h.indicatorVisible());
        EXPECT_EQ(h.indicatorMode(), RecordingIndicatorMode::recording);
        // The recording writes into a chunk file that must exist now and be deleted once the
        // dictation completes.
        auto chunk = h.coordinator.recorder().outputFileURL();
        ASSERT_TRUE(chunk);
        EXPECT_TRUE(h.files.exists(*chunk));

        h.speak(c.buffers);
        ASSERT_TRUE(h.deliverPhrases(c.phrasesWhileRecording));

        // A held recording stops at its release; a tap-to-toggle one needs one more press and
        // release.
        if (!c.held) h.press();
        h.release();
        h.mainQueue.runUntilIdle();
        EXPECT_EQ(h.statuses, (Statuses{recording, transcribing}));
        EXPECT_EQ(h.indicatorMode(), RecordingIndicatorMode::transcribing);
        EXPECT_TRUE(h.indicatorVisible());
        EXPECT_EQ(h.hotkeyManager.state(), HotkeyState::idle());
        // Exactly one completion task waits, so the transcribing status and indicator stay until
        // runAll.
        EXPECT_EQ(h.taskRunner.pendingCount(), 1u);

        h.taskRunner.runAll();
        h.mainQueue.runUntilIdle();
        EXPECT_EQ(h.statuses, (Statuses{recording, transcribing, idle}));
        EXPECT_FALSE(h.indicatorVisible());
        EXPECT_THAT(h.files.files(), IsEmpty());
        // Each phrase typed once; the session's final transcript only becomes the last one.
        EXPECT_EQ(DictationHarness::text(field), c.fieldText);
        EXPECT_EQ(h.lastTranscription(), c.last);
        // All text reached the field, so nothing was written to the clipboard.
        EXPECT_THAT(h.pasteboard.writes, IsEmpty());
        EXPECT_EQ(h.sounds(), c.sounds);
        EXPECT_TRUE(h.log.contains("Transcription complete"));

        // The indicator window's release is only checked after a further second on the main queue.
        h.mainQueue.advance(seconds(1));
        ASSERT_EQ(h.indicatorDisplay.windows.size(), 1u);
        EXPECT_TRUE(h.indicatorDisplay.windows[0]->released);
    }
}

// What live transcription asks before it starts.
TEST_F(DictationTest, ADictationIsBusyFromItsStartUntilItsTranscriptionEnds) {
    recognition.steps = {{1, finalPhrase("hello")}};
    auto field = textField("field");
    focus(field);
    launch();
    EXPECT_FALSE(coordinator.isRecordingOrTranscribing());
    tap();
    EXPECT_TRUE(coordinator.isRecordingOrTranscribing()) << "recording";
    speakPhrase(1, 1);
    tap();
    mainQueue.runUntilIdle();
    EXPECT_FALSE(coordinator.isRecording());
    EXPECT_TRUE(coordinator.isRecordingOrTranscribing()) << "transcribing";
    finish();
    EXPECT_FALSE(coordinator.isRecordingOrTranscribing());
}

// The recogniser carries what it learned of a microphone only into more of the same
// one, so a dictation says which microphone it hears: the one the recorder opens, with
// "System Default" the device that is the default when the dictation starts.
TEST_F(DictationTest, ADictationTellsTheRecogniserWhichMicrophoneItHears) {
    // A named setting records that device; "System Default" records whatever the server names as
    // default at that start, and the third row shows it is read again for each dictation.
    catalog.setDevices({{.id = 42, .uid = "alsa_input.usb", .name = "USB Mic", .hasInput = true},
                        {.id = 43, .uid = "alsa_input.headset", .name = "Headset", .hasInput = true}});
    struct Dictation {
        const char* setting;
        const char* serverDefault;
        const char* heard;
        AudioDeviceID opened;
    };
    const Dictation dictations[] = {
        {"alsa_input.usb", "alsa_input.headset", "alsa_input.usb", 42},
        {"System Default", "alsa_input.headset", "alsa_input.headset", 43},
        {"System Default", "alsa_input.usb", "alsa_input.usb", 42},  // the default changed since
    };
    auto field = textField("field");
    focus(field);
    launch();
    std::vector<SpeechAudioSource> heard;
    for (const auto& dictation : dictations) {
        settings.setInputDeviceUID(dictation.setting);
        catalog.setDefaultInput(dictation.serverDefault);
        tap();
        ASSERT_TRUE(coordinator.isRecording()) << dictation.heard;
        EXPECT_EQ(engines.newestEngine()->currentDevice, dictation.opened) << dictation.heard;
        stopAndFinish();
        // The expected source is the UID actually heard, never the "System Default" setting
        // itself.
        heard.push_back({.kind = SpeechAudioSource::Kind::microphone, .microphoneDevice = dictation.heard});
    }
    // The recogniser saw one source per dictation, in the order they ran.
    EXPECT_EQ(recognition.observed().sources, heard);
}

// Which device to record is asked of the sound server off the main thread: until it
// answers nothing shows, sounds or records, and then everything comes in the order of a
// start that never waited. A release meanwhile still makes it a tap-to-toggle recording.
TEST_F(DictationTest, AStartAsksTheServerForItsDeviceOffTheMainThread) {
    catalog.setDevices({{.id = 43, .uid = "alsa_input.headset", .name = "Headset", .hasInput = true}});
    catalog.setDefaultInput("alsa_input.headset");
    settings.setMaxRecordingDuration(5);
    auto field = textField("field");
    focus(field);
    launch();
    mainQueue.runUntilIdle();  // the device list the settings offer
    // The baseline count already includes the queries made for the settings' device list.
    const int asked = catalog.queryCount();

    press();
    mainQueue.runUntilIdle();
    release();
    mainQueue.runUntilIdle();
    EXPECT_EQ(catalog.queryCount(), asked) << "the main thread asks the server nothing";
    EXPECT_EQ(deviceLookups.pendingCount(), 1u);
    EXPECT_FALSE(coordinator.isRecording());
    EXPECT_TRUE(coordinator.isRecordingOrTranscribing()) << "live transcription may not start meanwhile";
    EXPECT_EQ(sessionsMade(), 0);
    EXPECT_THAT(statuses, IsEmpty());
    EXPECT_THAT(sounds(), IsEmpty());
    EXPECT_THAT(indicatorDisplay.windows, IsEmpty());

    // Only this answer starts recording, and the release that came meanwhile makes it
    // tap-to-toggle.
    answerDeviceLookups();
    EXPECT_TRUE(coordinator.isRecording());
    EXPECT_EQ(engines.newestEngine()->currentDevice, AudioDeviceID{43});
    EXPECT_EQ(statuses, Statuses{recording});
    EXPECT_TRUE(indicatorVisible());
    EXPECT_EQ(sounds(), Sounds{"Start"});
    EXPECT_TRUE(coordinator.recorder().isTapToggleMode()) << "the release that came meanwhile";
    EXPECT_TRUE(log.contains("Recording started (tap-to-toggle mode: true)"));

    // The 5-second maximum triggers a rollover, which waits on a device lookup of its own;
    // answering it opens a second engine.
    mainQueue.advance(seconds(5));
    answerDeviceLookups();
    EXPECT_EQ(engines.engineCount(), 2) << "rolled over";
    stopAndFinish();
    EXPECT_EQ(statuses, (Statuses{recording, transcribing, idle}));
    // A rollover on the same device adds no second source for the recogniser.
    EXPECT_THAT(recognition.observed().sources,
                ElementsAre(SpeechAudioSource{.kind = SpeechAudioSource::Kind::microphone,
                                              .microphoneDevice = "alsa_input.headset"}));
}

// A stop (or quitting) before the server answered leaves nothing running, and the late
// answer starts nothing.
TEST(DictationStart, AnAnswerThatComesAfterTheStopStartsNothing) {
    // Both interruptions happen while the device lookup is pending and before it is answered.
    struct Case {
        const char* name;
        std::function<void(DictationHarness&)> interrupt;
    };
    const Case cases[] = {
        {"stopped",
         [](DictationHarness& h) {
             // The second press stops the pending start, so the hotkey is idle again.
             h.press();
             h.mainQueue.runUntilIdle();
             EXPECT_EQ(h.hotkeyManager.state(), HotkeyState::idle());
         }},
        {"the program quits", [](DictationHarness& h) { h.coordinator.finishBeforeExit(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DictationHarness h;
        auto field = DictationHarness::textField("field");
        h.focus(field);
        h.launch();
        h.press();
        h.mainQueue.runUntilIdle();
        h.release();
        h.mainQueue.runUntilIdle();
        ASSERT_EQ(h.deviceLookups.pendingCount(), 1u);

        c.interrupt(h);
        // The late answer must start nothing: no engine, session, status, sound, window, chunk
        // file, PCM callback or delayed task.
        h.answerDeviceLookups();
        EXPECT_FALSE(h.coordinator.isRecordingOrTranscribing());
        EXPECT_EQ(h.engines.engineCount(), 0);
        EXPECT_EQ(h.sessionsMade(), 0);
        EXPECT_THAT(h.statuses, IsEmpty());
        EXPECT_THAT(h.sounds(), IsEmpty());
        EXPECT_THAT(h.indicatorDisplay.windows, IsEmpty());
        EXPECT_THAT(h.files.files(), IsEmpty());
        EXPECT_FALSE(h.coordinator.recorder().onPCM16Data.isSet());
        EXPECT_EQ(h.mainQueue.delayedCount(), 0u);
    }
}

// Pressed, stopped and pressed again before the server answered the first press: its
// answer, still on its way, is not taken for the second press's.
TEST_F(DictationTest, OnlyTheNewestPressIsStartedByItsAnswer) {
    // The first press asks for the USB mic and is stopped; the next tap asks for the headset, so
    // two answers wait, the first press's first.
    catalog.setDevices({{.id = 42, .uid = "alsa_input.usb", .name = "USB Mic", .hasInput = true},
                        {.id = 43, .uid = "alsa_input.headset", .name = "Headset", .hasInput = true}});
    auto field = textField("field");
    focus(field);
    launch();
    settings.setInputDeviceUID("alsa_input.usb");
    press();
    mainQueue.runUntilIdle();
    release();
    mainQueue.runUntilIdle();
    press();  // the stop
    mainQueue.runUntilIdle();
    release();
    mainQueue.runUntilIdle();

    settings.setInputDeviceUID("alsa_input.headset");
    tap();  // both answers come now, the first press's first
    ASSERT_TRUE(coordinator.isRecording());
    EXPECT_EQ(engines.engineCount(), 1);
    // Only the newest press's answer starts recording, on device 43, and the older answer opens no
    // engine.
    EXPECT_EQ(engines.newestEngine()->currentDevice, AudioDeviceID{43});
    EXPECT_EQ(sessionsMade(), 1);
    EXPECT_EQ(statuses, Statuses{recording});
}

// A headset switched off mid-dictation: the next rollover records the default now, and
// the session, which goes on, is told that it hears another microphone from there.
TEST_F(DictationTest, ARolloverAfterTheDefaultMicrophoneWentAwayGoesOnWithTheDefaultNow) {
    // The headset is the default at the start; removing it and making the USB mic the default
    // before the 5-second rollover makes the next chunk open device 42 in the same session.
    const AudioDeviceCatalog::Entry usb{.id = 42, .uid = "alsa_input.usb", .name = "USB Mic", .hasInput = true};
    const AudioDeviceCatalog::Entry headset{.id = 43, .uid = "alsa_input.headset", .name = "Headset", .hasInput = true};
    catalog.setDevices({usb, headset});
    catalog.setDefaultInput("alsa_input.headset");
    settings.setMaxRecordingDuration(5);
    recognition.steps = {{1, finalPhrase("through the headset")}, {2, finalPhrase("through the usb mic")}};
    auto field = textField("field");
    focus(field);
    launch();
    tap();
    speakPhrase(1, 1);

    catalog.setDevices({usb});
    catalog.setDefaultInput("alsa_input.usb");
    mainQueue.advance(seconds(5));
    answerDeviceLookups();
    ASSERT_TRUE(coordinator.isRecording());
    EXPECT_EQ(engines.newestEngine()->currentDevice, AudioDeviceID{42});
    EXPECT_EQ(sessionsMade(), 1);
    EXPECT_EQ(statuses, Statuses{recording});
    speakPhrase(1, 2);

    stopAndFinish();
    EXPECT_EQ(text(field), "through the headset through the usb mic ");
    EXPECT_EQ(statuses, (Statuses{recording, transcribing, idle}));
    auto observed = recognition.observed();
    // The session is told once that its source changed, while sources keeps only the microphone
    // announced at the start.
    EXPECT_EQ(std::ranges::count(observed.analyzerCalls, "source changed"), 1);
    EXPECT_THAT(observed.sources, ElementsAre(SpeechAudioSource{.kind = SpeechAudioSource::Kind::microphone,
                                                                .microphoneDevice = "alsa_input.headset"}));
}

// A rollover deletes the finished chunk at once and opens a new chunk file, keeping the status,
// the indicator and the single session.
TEST_F(DictationTest, ARolloverDeletesTheFinishedChunkWhileTheSessionGoesOn) {
    settings.setMaxRecordingDuration(5);
    recognition.steps = {{1, finalPhrase("before the rollover")}, {2, finalPhrase("after the rollover")}};
    auto field = textField("field");
    focus(field);
    launch();
    tap();
    auto firstChunk = coordinator.recorder().outputFileURL();
    ASSERT_TRUE(firstChunk);
    speakPhrase(1, 1);

    mainQueue.advance(seconds(5));
    answerDeviceLookups();

    EXPECT_FALSE(files.exists(*firstChunk));
    auto secondChunk = coordinator.recorder().outputFileURL();
    ASSERT_TRUE(secondChunk);
    EXPECT_NE(*secondChunk, *firstChunk);
    EXPECT_TRUE(coordinator.isRecording());
    EXPECT_EQ(statuses, Statuses{recording});
    EXPECT_TRUE(indicatorVisible());
    EXPECT_EQ(sessionsMade(), 1);
    // No completion task is queued: a rollover does not finish the session.
    EXPECT_EQ(taskRunner.pendingCount(), 0u);
    EXPECT_TRUE(log.contains("Recording file rolled over while transcription continues"));

    speakPhrase(1, 2);  // into the same session, through the next chunk
    EXPECT_EQ(text(field), "before the rollover after the rollover ");

    stopAndFinish();
    EXPECT_EQ(statuses, (Statuses{recording, transcribing, idle}));
    EXPECT_THAT(files.files(), IsEmpty());
    EXPECT_EQ(lastTranscription(), "before the rollover after the rollover");
}

// The phrase waits for the bound field and goes to the focused field at the stop; only after that
// does the decode error reported at the end replace idle as the last status.
TEST_F(DictationTest, ASessionFailingAtCompletionShowsTheFailureAfterItsTextWasDelivered) {
    recognition.steps = {{1, finalPhrase("kept words")}};
    recognition.analyzeErrorAtEnd = "Decoding failed.";
    auto bound = textField("bound");
    auto elsewhere = textField("elsewhere");
    focus(bound);
    launch();
    tap();
    // The second argument is the process of the focused field, so focus has left the bound field
    // for another application.
    focus(elsewhere, 200);
    speakPhrase(1, 1);  // waits for the bound field
    EXPECT_EQ(text(elsewhere), "");

    stopAndFinish();

    EXPECT_EQ(text(elsewhere), "kept words ");
    // The published error wraps the recogniser's message.
    EXPECT_EQ(statuses, (Statuses{recording, transcribing, AppState::error("Transcription failed: Decoding failed.")}));
    EXPECT_FALSE(indicatorVisible());
    EXPECT_THAT(files.files(), IsEmpty());
    EXPECT_TRUE(log.contains("Transcription decode failed: Decoding failed."));
    EXPECT_TRUE(log.contains("Transcription failed: Decoding failed."));
}

TEST_F(DictationTest, ASecondRecordingStartedBeforeTheFirstCompletesKeepsItsStatusIndicatorAndDelivery) {
    recognition.steps = {{1, finalPhrase("first dictation")}};
    secondRecognition.steps = {{1, finalPhrase("second dictation")}};
    auto first = textField("first");
    auto second = textField("second");
    auto elsewhere = textField("elsewhere");
    focus(first, 100);
    launch();
    tap();
    speakPhrase(1, 1);
    tap();  // stop
    mainQueue.runUntilIdle();
    ASSERT_EQ(taskRunner.pendingCount(), 1u);  // the first completion is still to come

    // The second dictation uses its own session support and recogniser script.
    sessionSupport = &secondSupport;
    focus(second, 200);
    tap();
    ASSERT_TRUE(coordinator.isRecording());

    taskRunner.runAll();  // the first recording completes while the second records
    mainQueue.runUntilIdle();

    // The first completion adds no status and hides no indicator: after transcribing, the only new
    // entry is the second dictation's recording.
    EXPECT_EQ(statuses, (Statuses{recording, transcribing, recording}));
    EXPECT_TRUE(indicatorVisible());
    EXPECT_EQ(indicatorMode(), RecordingIndicatorMode::recording);
    EXPECT_EQ(text(first), "first dictation ");
    EXPECT_EQ(lastTranscription(), "first dictation");

    // The second recording is still bound to its field, and its stop still unbinds it.
    focus(elsewhere, 300);
    // This phrase of the second dictation waits, since focus left its bound field.
    speakPhrase(1, 2);
    EXPECT_EQ(text(second), "");
    EXPECT_EQ(text(elsewhere), "");
    // At the stop the waiting phrase goes to whichever field has the focus.
    stopAndFinish();
    EXPECT_EQ(text(elsewhere), "second dictation ");
    EXPECT_EQ(statuses.back(), idle);
    EXPECT_FALSE(indicatorVisible());
    EXPECT_THAT(files.files(), IsEmpty());
}

// --- starts that do not record ------------------------------------------------------

TEST_F(DictationTest, APressReleasePressBurstLeavesNothingBehind) {
    auto field = textField("field");
    focus(field);
    launch();

    press();
    release();
    // The second press runs before the posted start, so the start finds the shortcut no longer
    // asking for it and drops itself, logging why and leaving no side effects.
    press();  // stops before the posted start had its turn
    mainQueue.runUntilIdle();
    release();
    mainQueue.runUntilIdle();

    EXPECT_FALSE(coordinator.isRecording());
    EXPECT_EQ(sessionsMade(), 0);
    EXPECT_THAT(statuses, IsEmpty());
    EXPECT_THAT(sounds(), IsEmpty());
    EXPECT_THAT(indicatorDisplay.windows, IsEmpty());
    EXPECT_EQ(hotkeyManager.state(), HotkeyState::idle());
    EXPECT_FALSE(coordinator.recorder().onPCM16Data.isSet());
    EXPECT_THAT(files.files(), IsEmpty());
    EXPECT_EQ(mainQueue.delayedCount(), 0u);  // no focus monitor, level timer or hold activation
    EXPECT_TRUE(log.contains("Ignoring a start that the shortcut no longer asks for"));
    EXPECT_FALSE(log.contains("Recording mode changed"));

    // Nothing was left stuck: a fresh tap records normally.
    tap();
    EXPECT_EQ(statuses, Statuses{recording});
    EXPECT_EQ(sessionsMade(), 1);
}

TEST_F(DictationTest, WhileLiveTranscriptionRunsEveryPressIsRefusedWithoutATrace) {
    auto field = textField("field");
    focus(field);
    launch();
    {
        // Presses are refused only within this scope; after it the same tap records.
        LiveTranscriptionRunning live{busyRule};
        for (int attempt = 0; attempt < 2; ++attempt) {
            tap();
            EXPECT_EQ(hotkeyManager.state(), HotkeyState::idle());
        }
        EXPECT_FALSE(coordinator.isRecording());
        EXPECT_EQ(sessionsMade(), 0);
        EXPECT_THAT(statuses, IsEmpty());
        EXPECT_THAT(sounds(), IsEmpty());
        EXPECT_THAT(indicatorDisplay.windows, IsEmpty());
        EXPECT_TRUE(log.contains("Ignoring dictation hotkey while live transcription is active"));
    }
    tap();
    EXPECT_EQ(statuses, Statuses{recording});
}

TEST(DictationStart, WithoutABoundFieldShowsTheErrorAndTheNextPressTriesAgain) {
    struct Case {
        const char* name;
        std::function<void(DictationHarness&)> arrange;
    };
    const Case cases[] = {
        {"nothing focused", [](DictationHarness& h) { h.unfocus(); }},
        {"accessibility not granted", [](DictationHarness& h) { h.trust.trusted = false; }},
        {"the focus on a button",
         [](DictationHarness& h) { h.focus(FakeAccessibilityElement::make("ok", "AXButton")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DictationHarness h;
        auto field = DictationHarness::textField("field");
        h.focus(field);
        c.arrange(h);
        h.launch();

        // A binding failure publishes only the error: no session, window or sound, and the hotkey
        // returns to idle.
        h.tap();
        EXPECT_EQ(h.statuses, Statuses{AppState::error(clickInAField)});
        EXPECT_EQ(h.hotkeyManager.state(), HotkeyState::idle());
        EXPECT_EQ(h.sessionsMade(), 0);
        EXPECT_THAT(h.indicatorDisplay.windows, IsEmpty());
        EXPECT_THAT(h.sounds(), IsEmpty());
        EXPECT_TRUE(h.log.contains("Could not bind recording to a focused text field: "));

        // Restoring trust and focus lets the next tap record, so the failure left nothing that
        // blocks a retry.
        h.trust.trusted = true;
        h.focus(field);
        h.tap();
        EXPECT_EQ(h.statuses, (Statuses{AppState::error(clickInAField), recording}));
        EXPECT_TRUE(h.coordinator.isRecording());
    }
}

TEST(DictationStart, ARecorderThatFailsToStartLeavesNothingBehind) {
    struct Case {
        const char* name;
        std::function<void(DictationHarness&, bool failing)> arrange;
        std::string messagePrefix;
    };
    const Case cases[] = {
        {"no capture engine", [](DictationHarness& h, bool on) { h.engines.behaviour.makeFails = on; },
         "Failed to start recording: Failed to create audio engine"},
        {"the microphone cannot start",
         [](DictationHarness& h, bool on) {
             using Failure = AudioCaptureFailure;
             // Sets or clears the start failure according to the row's on flag.
             h.engines.behaviour.startFailure =
                 on ? std::optional(Failure{Failure::Kind::deviceUnavailable, 0}) : std::nullopt;
         },
         "Failed to start recording: The selected microphone is no longer available."},
        {"no chunk file", [](DictationHarness& h, bool on) { h.files.failures.create = on; },
         "Failed to start recording: Could not create \u201Crecording_"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DictationHarness h;
        auto field = DictationHarness::textField("field");
        h.focus(field);
        h.launch();
        c.arrange(h, true);

        h.tap();

        ASSERT_EQ(h.statuses.size(), 1u);
        EXPECT_EQ(h.statuses[0].kind, AppState::Kind::error);
        EXPECT_THAT(h.statuses[0].message, ::testing::StartsWith(c.messagePrefix));
        EXPECT_TRUE(h.log.contains(h.statuses[0].message));
        EXPECT_FALSE(h.coordinator.isRecording());
        EXPECT_EQ(h.hotkeyManager.state(), HotkeyState::idle());
        // A session was made before the recorder failed, and it must have been released.
        ASSERT_EQ(h.sessionsMade(), 1);
        EXPECT_TRUE(h.sessionReleased(0));
        EXPECT_FALSE(h.coordinator.recorder().onPCM16Data.isSet());
        EXPECT_THAT(h.files.files(), IsEmpty());
        EXPECT_THAT(h.indicatorDisplay.windows, IsEmpty());
        EXPECT_THAT(h.sounds(), IsEmpty());
        h.coordinator.finishBeforeExit();  // no delivery was left open
        EXPECT_THAT(h.pasteboard.writes, IsEmpty());

        // Turning the failure off shows the next tap records and types its phrase.
        c.arrange(h, false);
        h.recognition.steps = {{1, finalPhrase("second try")}};
        h.tap();
        EXPECT_EQ(h.statuses.back(), recording);
        h.speakPhrase(1, 1);
        EXPECT_EQ(DictationHarness::text(field), "second try ");
    }
}

// --- errors of the recorder after the start ------------------------------------------

TEST(DictationRecorderError, ShowsTheErrorEndsTheDictationAndStillDeliversItsText) {
    struct Case {
        const char* name;
        std::function<void(DictationHarness&)> fail;
        std::function<std::string(const std::filesystem::path& chunk)> message;
    };
    const Case cases[] = {
        {"the chunk cannot be finished at the stop",
         [](DictationHarness& h) {
             h.files.failures.seek = true;
             h.tap();
         },
         [](const std::filesystem::path& chunk) {
             return "Could not seek in \u201C" + chunk.filename().string() + "\u201D";
         }},
        {"the microphone goes away while recording",
         [](DictationHarness& h) {
             h.engines.fail({AudioCaptureFailure::Kind::deviceUnavailable, 0});
             h.mainQueue.runUntilIdle();
         },
         [](const std::filesystem::path&) { return std::string("The selected microphone is no longer available."); }},
        {"the next chunk cannot start at a rollover",
         [](DictationHarness& h) {
             h.engines.behaviour.makeFails = true;
             h.mainQueue.advance(seconds(5));
             h.answerDeviceLookups();
         },
         [](const std::filesystem::path&) { return std::string("Failed to create audio engine"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DictationHarness h;
        h.settings.setMaxRecordingDuration(5);
        h.recognition.steps = {{1, finalPhrase("first phrase")}, {2, finalPhrase("second phrase")}};
        auto field = DictationHarness::textField("field");
        h.focus(field);
        h.launch();
        h.tap();
        auto chunk = h.coordinator.recorder().outputFileURL();
        ASSERT_TRUE(chunk);
        h.trust.trusted = false;
        // Trust is withdrawn for this phrase alone, then focus is dropped so the next phrase
        // waits.
        h.speakPhrase(1, 1);  // cannot be inserted: to the clipboard
        h.trust.trusted = true;
        h.unfocus();
        h.speakPhrase(1, 2);  // waits for the bound field

        // Each row's failure ends the dictation with its error and no transcribing status, as the
        // expected list shows.
        c.fail(h);
        h.finish();

        EXPECT_EQ(h.statuses, (Statuses{recording, AppState::error(c.message(*chunk))}));
        EXPECT_FALSE(h.indicatorVisible());
        EXPECT_FALSE(h.coordinator.isRecording());
        EXPECT_EQ(h.hotkeyManager.state(), HotkeyState::idle());
        EXPECT_TRUE(h.sessionReleased(0));
        EXPECT_THAT(h.files.files(), IsEmpty());
        // Only Start plays: a dictation ended by an error plays no End sound.
        EXPECT_EQ(h.sounds(), Sounds{"Start"});
        // Nothing was focused when the dictation ended: all of its text is on the clipboard.
        EXPECT_EQ(h.pasteboard.contents, "first phrase second phrase");
        EXPECT_EQ(DictationHarness::text(field), "");
        EXPECT_TRUE(h.log.contains("Recording error: " + c.message(*chunk)));

        // Clears both failure switches, whichever the row set, so the next tap records with a
        // second session.
        h.files.failures.seek = false;
        h.engines.behaviour.makeFails = false;
        h.focus(field);
        h.tap();
        EXPECT_EQ(h.statuses.back(), recording);
        EXPECT_EQ(h.sessionsMade(), 2);
    }
}

// --- delivery of the phrases ----------------------------------------------------------

TEST(DictationDelivery, WhileRecordingOnlyTheBoundFieldReceivesTextWithinOneTickOfRegainingTheFocus) {
    struct Case {
        const char* name;
        std::function<FakeElementRef(DictationHarness&)> moveFocus;  // returns what has the focus, if anything
    };
    const Case cases[] = {
        {"another application's field",
         [](DictationHarness& h) {
             auto other = DictationHarness::textField("other");
             h.focus(other, 200);
             return other;
         }},
        {"another field of the same application",
         [](DictationHarness& h) {
             auto other = DictationHarness::textField("other");
             h.focus(other, 100);
             return other;
         }},
        {"an element like the bound one in another process",
         [](DictationHarness& h) {
             // Same name as the bound field but in process 300: looking alike is not enough to
             // receive its text.
             auto twin = DictationHarness::textField("bound");
             h.focus(twin, 300);
             return twin;
         }},
        {"nothing focused",
         [](DictationHarness& h) {
             h.unfocus();
             return FakeElementRef();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DictationHarness h;
        h.recognition.steps = {{1, finalPhrase("first phrase")}, {2, finalPhrase("second phrase")}};
        auto bound = DictationHarness::textField("bound");
        h.focus(bound, 100);
        h.launch();
        h.tap();
        auto stray = c.moveFocus(h);

        h.speakPhrase(1, 1);
        h.speakPhrase(1, 2);
        // A second of monitoring puts nothing in any field or on the clipboard, although the last
        // transcription already holds both phrases.
        h.mainQueue.advance(seconds(1));
        EXPECT_EQ(DictationHarness::text(bound), "");
        if (stray) {
            EXPECT_EQ(DictationHarness::text(stray), "");
        }
        EXPECT_THAT(h.pasteboard.writes, IsEmpty());
        EXPECT_EQ(h.lastTranscription(), "first phrase second phrase");

        h.focus(bound, 100);
        // After refocusing, the text arrives on the tick 250 ms later: nothing at 249 ms, both
        // phrases at 250 ms.
        h.mainQueue.advance(milliseconds(249));
        EXPECT_EQ(DictationHarness::text(bound), "");
        h.mainQueue.advance(milliseconds(1));
        EXPECT_EQ(DictationHarness::text(bound), "first phrase second phrase ");

        h.stopAndFinish();
        // The stop does not type the delivered phrases a second time, and the stray field still
        // gets nothing.
        EXPECT_EQ(DictationHarness::text(bound), "first phrase second phrase ");
        if (stray) {
            EXPECT_EQ(DictationHarness::text(stray), "");
        }
    }
}

TEST(DictationDelivery, AfterTheStopWaitingTextGoesIntoWhateverFieldHasTheFocus) {
    // Process 100 is the bound field's own application and 200 another; in both, after the stop,
    // waiting text goes to the focused field before completion and the final words follow it
    // there.
    for (std::int32_t pid : {100, 200}) {
        SCOPED_TRACE(pid == 100 ? "same application" : "another application");
        DictationHarness h;
        h.recognition.steps = {{1, finalPhrase("waiting words")}};
        h.recognition.finalResults = {finalPhrase("last words")};
        auto bound = DictationHarness::textField("bound");
        auto other = DictationHarness::textField("other");
        h.focus(bound, 100);
        h.launch();
        h.tap();
        h.focus(other, pid);
        h.speakPhrase(1, 1);
        EXPECT_EQ(DictationHarness::text(other), "");

        h.tap();  // stop
        h.mainQueue.runUntilIdle();
        EXPECT_EQ(DictationHarness::text(other), "waiting words ");  // before the session has finished
        EXPECT_EQ(h.taskRunner.pendingCount(), 1u);

        h.finish();
        EXPECT_EQ(DictationHarness::text(other), "waiting words last words ");
        EXPECT_EQ(DictationHarness::text(bound), "");
    }
}

// The user reaches for the stop shortcut while a phrase is typed: typing stops at
// their first key, and the rest of the phrase and the last words follow once the
// keys are up, after the dictation has ended.
TEST(DictationDelivery, TypingStopsForTheUsersKeysAndTheRestFollowsTheirRelease) {
    DictationHarness h;
    h.recognition.steps = {{1, finalPhrase("first phrase")}};
    h.recognition.finalResults = {finalPhrase("last words")};
    auto bound = DictationHarness::textField("bound");
    bound->set(AXAttribute::placeholderValue, std::string("Message"));  // typed, not written
    h.focus(bound);
    h.keystrokes.target = bound;
    h.launch();
    h.tap();

    // The fake user presses a key after five characters, so typing stops at "first".
    h.keystrokes.userPressesAfterCharacters = 5;
    h.speakPhrase(1, 1);
    EXPECT_EQ(DictationHarness::text(bound), "first");
    h.tap();  // the stop, its keys still down
    h.finish();
    // While the keys are held nothing more is typed, even after finish and two seconds, and
    // nothing falls back to the clipboard.
    h.mainQueue.advance(seconds(2));
    EXPECT_EQ(DictationHarness::text(bound), "first");
    EXPECT_THAT(h.pasteboard.writes, IsEmpty());

    // Releasing the keys lets the next focus-monitor tick type the rest of the phrase and then the
    // last words.
    h.keystrokes.userHolding = false;
    h.mainQueue.advance(InsertionDelivery::focusMonitorInterval());
    EXPECT_EQ(DictationHarness::text(bound), "first phrase last words ");
    h.mainQueue.advance(seconds(2));
    EXPECT_EQ(DictationHarness::text(bound), "first phrase last words ");
    EXPECT_THAT(h.pasteboard.writes, IsEmpty());
}

// Each failed insertion rewrites the clipboard with every phrase that failed so far, joined by a
// space: "first phrase", then "first phrase third phrase"; the typed second phrase never appears
// there.
TEST_F(DictationTest, EveryPhraseThatCannotBeInsertedEndsUpOnTheClipboardTogether) {
    recognition.steps = {{1, finalPhrase("first phrase")}, {2, finalPhrase("second phrase")}};
    recognition.finalResults = {finalPhrase("third phrase")};
    auto bound = textField("bound");
    focus(bound);
    launch();
    tap();

    trust.trusted = false;
    speakPhrase(1, 1);
    EXPECT_EQ(pasteboard.contents, "first phrase");
    trust.trusted = true;
    speakPhrase(1, 2);  // a new pending text: only this phrase is typed
    EXPECT_EQ(text(bound), "second phrase ");
    trust.trusted = false;
    stopAndFinish();

    EXPECT_EQ(pasteboard.contents, "first phrase third phrase");
    EXPECT_THAT(pasteboard.writes, ElementsAre("first phrase", "first phrase third phrase"));
    EXPECT_EQ(text(bound), "second phrase ");
    EXPECT_EQ(statuses.back(), idle);
    EXPECT_TRUE(
        log.contains("Could not insert finalized transcription text; copied it to the clipboard: "
                     "Accessibility permission not granted"));
}

TEST_F(DictationTest, WhitespacePhrasesAndPhrasesOfAnEndedDictationInsertNothing) {
    auto bound = textField("bound");
    focus(bound);
    launch();
    tap();
    ASSERT_TRUE(sessionCallbacks);
    // Calling the session's callback directly reaches the coordinator the way a real phrase would,
    // even after the dictation ended.
    auto reportPhrase = sessionCallbacks->onPhraseFinalized;  // as the session would call it

    // A whitespace-only phrase types nothing and sets no last transcription.
    reportPhrase(" \n\t ", "earlier words");
    mainQueue.runUntilIdle();
    mainQueue.advance(seconds(1));
    EXPECT_EQ(text(bound), "");
    EXPECT_EQ(lastTranscription(), std::nullopt);

    stopAndFinish();
    // A phrase reported after the dictation ended is ignored entirely, clipboard included.
    reportPhrase("late words", "late words");
    mainQueue.runUntilIdle();
    EXPECT_EQ(text(bound), "");
    EXPECT_EQ(lastTranscription(), std::nullopt);
    EXPECT_THAT(pasteboard.writes, IsEmpty());
}

// --- sounds -------------------------------------------------------------------------

TEST(DictationSounds, AMissingOrUnreadableSoundIsLoggedAndTheDictationGoesOn) {
    struct Case {
        const char* name;
        std::function<void(DictationHarness&)> arrange;
        Sounds played;
        std::string logged;
    };
    // A sound that cannot be found or loaded is logged and skipped; the other sound still plays
    // and the statuses run as usual.
    const Case cases[] = {
        {.name = "End.m4a missing",
         .arrange = [](DictationHarness& h) { h.resources.present = {"Start.m4a"}; },
         .played = {"Start"},
         .logged = "Could not find sound file: End.m4a"},
        {.name = "Start.m4a unreadable",
         .arrange = [](DictationHarness& h) { h.soundPlayer.unreadable = {"/bundle/Start.m4a"}; },
         .played = {"End"},
         .logged = "Could not load sound file: /bundle/Start.m4a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DictationHarness h;
        c.arrange(h);
        auto field = DictationHarness::textField("field");
        h.focus(field);
        h.launch();
        h.tap();
        h.stopAndFinish();
        EXPECT_EQ(h.sounds(), c.played);
        EXPECT_TRUE(h.log.contains(c.logged));
        EXPECT_EQ(h.statuses, (Statuses{recording, transcribing, idle}));
    }
}

// End starts at 1500 ms and both sounds are released 2000 ms later, at 3500 ms: two are still kept
// at 3499 ms, none at 3500 ms, so Start outlives its own two seconds.
TEST_F(DictationTest, SoundsAreKeptUntilTwoSecondsAfterTheLatestStart) {
    auto field = textField("field");
    focus(field);
    launch();
    tap();
    mainQueue.advance(milliseconds(1500));
    tap();  // stop: End starts while Start is still kept
    EXPECT_EQ(soundPlayer.liveSounds, 2);
    mainQueue.advance(milliseconds(1999));
    EXPECT_EQ(soundPlayer.liveSounds, 2);
    mainQueue.advance(milliseconds(1));
    EXPECT_EQ(soundPlayer.liveSounds, 0);
}

}  // namespace
