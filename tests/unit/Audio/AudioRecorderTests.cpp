/*
 * Drives AudioRecorder through the fixture's fakes: chunk creation and the WAV header, PCM16
 * conversion, device choice, tap-to-toggle rollover, failures at start, stop and per buffer, level
 * metering, and teardown with work still queued. Nothing happens by itself: main-queue time moves
 * only on mainQueue.advance or runUntilIdle, device lookups run only on answerDeviceLookups, and
 * audio arrives only through engines.deliver, so each test fixes the order of events. The first
 * argument of startRecording is the tap-to-toggle mode and the second whether a chunk file is
 * written, as the asserts on isTapToggleMode and outputFileURL show.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "Audio/AudioDeviceError.h"
#include "AudioRecorderFixture.h"
#include "Platform/SoundServerStatus.h"

using namespace tandrel;
using namespace tandrel::testing;

namespace {

using AudioRecorderTest = AudioRecorderFixture;

// Targets 48 kHz, the rate of mono48k, so delivered audio reaches the owner with no rate change.
class LiveAudioRecorderTest : public AudioRecorderFixture {
protected:
    LiveAudioRecorderTest() : AudioRecorderFixture(48000) {}
};

}  // namespace

// A 4800-frame buffer at 48 kHz becomes 1600 frames of 2 bytes, 3200 bytes; three buffers make
// 9600 bytes of PCM.
TEST_F(AudioRecorderTest, RecordsConvertedAudioIntoAPrivateChunkAndReportsItAtStop) {
    recorder.startRecording(false, true);
    ASSERT_TRUE(recorder.isRecording());
    ASSERT_TRUE(recorder.outputFileURL());
    auto chunk = *recorder.outputFileURL();
    EXPECT_EQ(chunk.parent_path(), files.directory());
    // The chunk name must hold an uppercase version-4 UUID: a 4 opens the third group and 8, 9, A
    // or B opens the fourth.
    EXPECT_TRUE(std::regex_match(
        chunk.filename().string(),
        std::regex("recording_[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\.wav")));
    // The tap asks for 4096-frame buffers whatever the buffer size the test later delivers.
    EXPECT_EQ(engines.newestEngine()->tapBufferSize, 4096u);

    for (int i = 0; i < 3; ++i) ASSERT_TRUE(engines.deliver(nextBuffer()));
    auto pcm = receivedPCM();
    EXPECT_EQ(pcm.size(), 3u * 1600 * 2) << "4800 frames at 48 kHz are 1600 at 16 kHz";
    EXPECT_EQ(pcmDeliveries, 3);

    recorder.stopRecording();
    EXPECT_FALSE(recorder.isRecording());
    // Stopping must remove the tap and release the engine, not just stop writing.
    EXPECT_FALSE(engines.newestEngine()->tapInstalled);
    EXPECT_EQ(engines.liveEngineCount(), 0);
    ASSERT_EQ(completed, std::vector<std::filesystem::path>{chunk});
    EXPECT_EQ(completedDuringRollover, std::vector<bool>{false});

    auto bytes = files.contents(chunk);
    // The canonical 44-byte WAV header precedes the data; with 9600 bytes of PCM the file holds
    // 9644 bytes.
    ASSERT_EQ(bytes.size(), 44 + pcm.size());
    // The RIFF size at offset 4 counts everything after its own field: 9600 + 36 = 9636.
    EXPECT_EQ(u32At(bytes, 4), pcm.size() + 36);
    // The header carries the target rate, 16000, not the 48 kHz input rate.
    EXPECT_EQ(u32At(bytes, 24), 16000u);
    // The data size at offset 40 equals the PCM bytes exactly, which the concurrency test also
    // checks after a stop.
    EXPECT_EQ(u32At(bytes, 40), pcm.size());
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), bytes.begin() + 44));
    EXPECT_TRUE(files.isClosed(chunk));
}

// Three 48 kHz frames give one 16 kHz frame, so only the sample converted from -1.0 is checked,
// low byte first.
TEST_F(AudioRecorderTest, SamplesAreLittleEndianSigned16Bit) {
    recorder.startRecording(false, false);
    engines.deliver(makeBuffer(mono48k(), 3, [](std::size_t i) { return i == 0 ? -1.0f : (i == 1 ? 0.5f : 1.0f); }));
    auto pcm = receivedPCM();
    ASSERT_EQ(pcm.size(), 2u);                           // the first of every three 48 kHz frames
    EXPECT_EQ(static_cast<std::uint8_t>(pcm[0]), 0x01);  // -32767 = 0x8001
    EXPECT_EQ(static_cast<std::uint8_t>(pcm[1]), 0x80);
}

// The reported chunk exists but holds no bytes at all, not even a header, so whoever gets the
// completion must accept a zero-length file.
TEST_F(AudioRecorderTest, AStopBeforeAnyAudioReportsAnEmptyChunk) {
    recorder.startRecording(false, true);
    auto chunk = *recorder.outputFileURL();
    recorder.stopRecording();
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_TRUE(files.exists(chunk));
    EXPECT_TRUE(files.contents(chunk).empty());
}

// A stop while idle must not fire onRecordingComplete.
TEST_F(AudioRecorderTest, StartWhileRecordingAndStopWhileIdleChangeNothing) {
    recorder.stopRecording();
    EXPECT_TRUE(completed.empty());

    recorder.startRecording(true, true);
    auto chunk = *recorder.outputFileURL();
    // This second start asks for hold mode and no file; every assert below shows it was ignored
    // entirely.
    recorder.startRecording(false, false);
    EXPECT_EQ(engines.engineCount(), 1);
    EXPECT_TRUE(recorder.isTapToggleMode());
    EXPECT_EQ(*recorder.outputFileURL(), chunk);
    EXPECT_EQ(files.files().size(), 1u);
}

// Without file capture outputFileURL stays empty from the start, and 4096 frames at an equal rate
// give 4096 samples of 2 bytes.
TEST_F(LiveAudioRecorderTest, WithoutFileCaptureTheSameRatePassesThroughAsMono16Bit) {
    recorder.startRecording(false, false);
    EXPECT_FALSE(recorder.outputFileURL());
    engines.deliver(nextBuffer(4096));
    EXPECT_EQ(receivedPCM().size(), 4096u * 2);
    recorder.stopRecording();
    EXPECT_TRUE(completed.empty()) << "no chunk, no completion";
    EXPECT_TRUE(files.files().empty());
}

// The configured UID is turned into the catalog id 42 before it reaches the engine.
TEST_F(AudioRecorderTest, SelectsTheConfiguredInputDevice) {
    catalog.setDevices({{.id = 42, .uid = "alsa_input.usb", .name = "USB Mic", .hasInput = true}});
    settings.setInputDeviceUID("alsa_input.usb");
    recorder.startRecording(false, false);
    EXPECT_EQ(engines.newestEngine()->currentDevice, AudioDeviceID{42});
}

// What hears a recording is told its device before the audio comes: "System Default" is
// the device that was the default at the choice, recorded even when the default changes
// before the start, and by every rollover of that recording.
TEST_F(AudioRecorderTest, TheSystemDefaultIsTheDeviceThatWasTheDefaultWhenChosen) {
    // Two inputs, so the default can move from one to the other between the choice and the start.
    catalog.setDevices({{.id = 42, .uid = "alsa_input.usb", .name = "USB Mic", .hasInput = true},
                        {.id = 43, .uid = "alsa_input.headset", .name = "Headset", .hasInput = true}});
    // A two-second limit arms a rollover, since the recording below starts in tap-to-toggle mode.
    userDefaults.setReal("maxRecordingDuration", 2.0);
    catalog.setDefaultInput("alsa_input.usb");
    // The lookup resolves "System Default" to the device that is the default right now.
    auto chosen = chooseDevice();
    EXPECT_EQ(chosen.uid, "alsa_input.usb");
    catalog.setDefaultInput("alsa_input.headset");
    // The start takes the earlier choice, so the moved default is not consulted.
    recorder.startRecording(true, false, chosen);
    EXPECT_EQ(engines.newestEngine()->currentDevice, AudioDeviceID{42});
    // The rollover timer fires, but the new chunk waits until its device lookup is answered.
    mainQueue.advance(seconds(2.1));
    answerDeviceLookups();
    ASSERT_EQ(engines.engineCount(), 2) << "rolled over";
    EXPECT_EQ(engines.newestEngine()->currentDevice, AudioDeviceID{42});
    // recordedDevice reports the UID of the device actually recorded, not the literal "System
    // Default".
    EXPECT_EQ(recorder.recordedDevice(), "alsa_input.usb");
    // The chosen device is still present, so no replacement is reported.
    EXPECT_EQ(devicesReplaced, 0);
    recorder.stopRecording();

    // A start without a choice makes its own; a server that cannot say leaves the
    // recording on whatever it takes as default.
    recorder.startRecording(false, false);
    // A start without a choice looks up the default at that moment, now the headset.
    EXPECT_EQ(engines.newestEngine()->currentDevice, AudioDeviceID{43});
    recorder.stopRecording();
    // The catalog now has no default to report.
    catalog.setDefaultInput(std::nullopt);
    chosen = chooseDevice();
    // With no default to resolve, the choice keeps the literal "System Default".
    EXPECT_EQ(chosen.uid, "System Default");
    recorder.startRecording(false, false, chosen);
    // The engine is then given no device at all and records whatever it takes as default.
    EXPECT_EQ(engines.newestEngine()->currentDevice, std::nullopt);
}

// A rollover asks the server off the main thread whether the device it records is still
// there, recording on meanwhile. When it is gone (a headset switched off), a recording of
// "System Default" goes on with the server's default now and says so; one of an explicitly
// chosen device fails as it always did.
TEST_F(AudioRecorderTest, ARolloverAfterTheMicrophoneWentAwayFollowsTheDefaultOnlyForTheSystemDefault) {
    const AudioDeviceCatalog::Entry usb{.id = 42, .uid = "alsa_input.usb", .name = "USB Mic", .hasInput = true};
    const AudioDeviceCatalog::Entry headset{.id = 43, .uid = "alsa_input.headset", .name = "Headset", .hasInput = true};
    // replaced is the count of onDeviceReplaced calls expected after the rollover.
    struct Case {
        const char* name;
        const char* setting;
        bool headsetGone;
        std::optional<AudioDeviceID> next;  // none: the rollover fails
        int replaced;
    };
    const Case cases[] = {
        {"System Default, the headset gone", "System Default", true, 42, 1},
        {"System Default, the headset still there", "System Default", false, 43, 0},
        {"the headset chosen, and gone", "alsa_input.headset", true, std::nullopt, 0},
    };
    // Each case builds its own harness so settings, catalog and engines of one case cannot leak
    // into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AudioRecorderHarness h;
        h.userDefaults.setReal("maxRecordingDuration", 2.0);
        h.settings.setInputDeviceUID(c.setting);
        h.catalog.setDevices({usb, headset});
        h.catalog.setDefaultInput("alsa_input.headset");
        h.mainQueue.runUntilIdle();  // the device list the settings offer
        // Tap-to-toggle with a chunk file, so the two-second limit arms a rollover.
        h.recorder.startRecording(true, true);
        ASSERT_EQ(h.engines.newestEngine()->currentDevice, AudioDeviceID{43});

        // The default moves on either way; the headset may go with it.
        h.catalog.setDevices(c.headsetGone ? std::vector{usb} : std::vector{usb, headset});
        h.catalog.setDefaultInput("alsa_input.usb");
        // The query count is taken here so the next assert can prove the timer's firing asked the
        // catalog nothing on the main queue.
        const int asked = h.catalog.queryCount();
        h.mainQueue.advance(seconds(2));
        EXPECT_EQ(h.catalog.queryCount(), asked) << "the main thread asks the server nothing";
        EXPECT_TRUE(h.recorder.isRecording());
        EXPECT_TRUE(h.completed.empty()) << "the chunk goes on until the answer is here";

        // Only now does the rollover go ahead: the old chunk is completed, then the device is
        // resolved and the next engine started.
        h.answerDeviceLookups();
        // This holds in all three cases: even when the device is gone and the rollover fails, the
        // old chunk was finished and reported as a rollover first.
        EXPECT_EQ(h.completedDuringRollover, std::vector<bool>{true});
        EXPECT_EQ(h.devicesReplaced, c.replaced);
        if (c.next) {
            EXPECT_TRUE(h.errors.empty());
            ASSERT_TRUE(h.recorder.isRecording());
            EXPECT_EQ(h.engines.engineCount(), 2);
            // When the headset stays, the recording stays on it although the default moved to the
            // USB mic, as it does in the first test.
            EXPECT_EQ(h.engines.newestEngine()->currentDevice, c.next);
            EXPECT_TRUE(h.recorder.isTapToggleMode());
        } else {
            // An explicit device that vanished ends the recording through onError rather than by a
            // throw.
            EXPECT_EQ(h.errors, std::vector<std::string>{"The selected microphone is no longer available."});
            EXPECT_FALSE(h.recorder.isRecording());
        }
    }
}

// The answer of a rollover's lookup belongs to the recording that asked: after a stop, or
// a stop and a new start, it changes nothing.
TEST_F(AudioRecorderTest, ARolloverAnsweredAfterItsRecordingEndedChangesNothing) {
    // Each stop below comes after the two-second rollover has fired but before its lookup is
    // answered.
    userDefaults.setReal("maxRecordingDuration", 2.0);
    recorder.startRecording(true, true);
    mainQueue.advance(seconds(2));
    recorder.stopRecording();
    // The late answer must neither restart the engine nor finish another chunk, so the engine
    // count stays 1.
    answerDeviceLookups();
    EXPECT_FALSE(recorder.isRecording()) << "a stopped recording stays stopped";
    EXPECT_EQ(engines.engineCount(), 1);

    recorder.startRecording(true, true);
    mainQueue.advance(seconds(2));
    recorder.stopRecording();
    // Two stale lookups are now pending, from the first and second recordings, while a third
    // recording runs.
    recorder.startRecording(true, true);
    auto chunk = recorder.outputFileURL();
    answerDeviceLookups();
    // Both entries come from the user's stops; the third recording is not completed by either
    // stale answer.
    EXPECT_EQ(completedDuringRollover, (std::vector<bool>{false, false}));
    // Three starts and no rollover engine.
    EXPECT_EQ(engines.engineCount(), 3);
    EXPECT_EQ(recorder.outputFileURL(), chunk) << "the new recording keeps its chunk";
}

TEST_F(AudioRecorderTest, TapToggleModeRollsOverIntoANewChunkWhileThePCMStreamGoesOn) {
    userDefaults.setReal("maxRecordingDuration", 2.0);
    recorder.startRecording(false, true);
    // Switching tap-to-toggle on after the start is enough to arm the rollover.
    recorder.setTapToggleMode(true);
    // The limit is read from the user default set above.
    EXPECT_EQ(recorder.maxRecordingDuration(), 2.0);
    auto firstChunk = *recorder.outputFileURL();
    engines.deliver(nextBuffer());
    auto beforeRollover = receivedPCM();

    // At 1.9 seconds the limit has not passed, so even an answered lookup finishes nothing.
    mainQueue.advance(seconds(1.9));
    answerDeviceLookups();
    EXPECT_TRUE(completed.empty());
    // At 2.1 seconds the limit has passed and the answered lookup completes the rollover.
    mainQueue.advance(seconds(0.2));
    answerDeviceLookups();

    ASSERT_EQ(completed, std::vector<std::filesystem::path>{firstChunk});
    EXPECT_EQ(completedDuringRollover, std::vector<bool>{true});
    // isAutomaticRollover is true only while the completion callback runs, as
    // completedDuringRollover captured; afterwards it reads false again.
    EXPECT_FALSE(recorder.isAutomaticRollover());
    ASSERT_TRUE(recorder.isRecording());
    EXPECT_TRUE(recorder.isTapToggleMode());
    auto secondChunk = *recorder.outputFileURL();
    EXPECT_NE(secondChunk, firstChunk);
    EXPECT_EQ(engines.engineCount(), 2);
    // The first engine was released when its chunk ended; only the new one lives.
    EXPECT_EQ(engines.liveEngineCount(), 1);

    // The owner's callback was never touched: audio of the new engine reaches it.
    engines.deliver(nextBuffer());
    auto afterRollover = receivedPCM();
    // One more 4800-frame buffer adds 3200 bytes, proving the callback kept working across the
    // engine change.
    EXPECT_EQ(afterRollover.size(), beforeRollover.size() + 3200);
    // The first chunk holds only what came before the rollover; the second holds only what came
    // after.
    EXPECT_EQ(files.contents(firstChunk).size(), 44 + beforeRollover.size());
    EXPECT_EQ(files.contents(secondChunk).size(), 44u + 3200);

    // The next chunk is counted again from the restart, and a user's stop is no rollover.
    mainQueue.advance(seconds(2.0));
    // The restart happened at 2.1 seconds and this advance reaches 4.1, exactly the limit again,
    // so the deadline is measured from the restart and fires at equality.
    answerDeviceLookups();
    EXPECT_EQ(completed.size(), 2u);
    // Leaving tap-to-toggle before the stop makes the stop an ordinary one, reported with false.
    recorder.setTapToggleMode(false);
    recorder.stopRecording();
    EXPECT_EQ(completedDuringRollover, (std::vector<bool>{true, true, false}));
}

// Hold mode is started without tap-to-toggle, so no rollover timer is ever armed however long the
// recording runs.
TEST_F(AudioRecorderTest, HoldModeNeverRollsOver) {
    recorder.startRecording(false, true);
    mainQueue.advance(seconds(400));
    EXPECT_TRUE(completed.empty());
    EXPECT_EQ(engines.engineCount(), 1);

    // Switching tap-to-toggle off again cancels the armed rollover.
    recorder.setTapToggleMode(true);
    recorder.setTapToggleMode(false);
    mainQueue.advance(seconds(600));
    EXPECT_TRUE(completed.empty());
}

// A plain TEST because each case constructs its own harness with a different fault injected before
// the start.
TEST(AudioRecorder, AFailureAtAnyStartStepLeavesTheRecorderIdleWithNoFileBehind) {
    struct Case {
        const char* step;
        std::function<void(AudioRecorderHarness&)> inject;
        const char* error;
        const char* logged;
    };
    // Each case names the step, injects its fault, gives the text the thrown error must contain
    // and, optionally, a line that must be logged.
    const Case cases[] = {
        {"chunk file", [](auto& f) { f.files.failures.create = true; }, "Could not create", nullptr},
        {"engine", [](auto& f) { f.engines.behaviour.makeFails = true; }, "Failed to create audio engine", nullptr},
        {"unknown device", [](auto& f) { f.settings.setInputDeviceUID("gone"); },
         "The selected microphone is no longer available.", nullptr},
        {"input unit",
         [](auto& f) {
             // An explicit device is configured so the start reaches the step that opens it; the
             // failure comes from the missing input unit.
             f.catalog.setDevices({{.id = 1, .uid = "mic", .name = "Mic", .hasInput = true}});
             f.settings.setInputDeviceUID("mic");
             f.engines.behaviour.hasInputUnit = false;
         },
         "The selected microphone could not be opened.", nullptr},
        {"device selection",
         [](auto& f) {
             f.catalog.setDevices({{.id = 1, .uid = "mic", .name = "Mic", .hasInput = true}});
             f.settings.setInputDeviceUID("mic");
             // A raw status from device selection shows up in the message as an audio server error
             // with its number.
             f.engines.behaviour.setCurrentDeviceStatus = 3;
         },
         "The selected microphone could not be used (audio server error 3).", nullptr},
        {"input format", [](auto& f) { f.engines.behaviour.inputFormat = std::nullopt; }, "Audio input node not found",
         nullptr},
        {"converter", [](auto& f) { f.converters.makeFails = true; }, "Failed to create audio converter",
         "Failed to create audio converter from 48000 Hz, 1 ch, 32-bit float, deinterleaved to 16000 Hz, 1 ch, "
         "16-bit signed integer, deinterleaved"},
        {"engine start",
         [](auto& f) {
             f.engines.behaviour.startFailure = AudioCaptureFailure{AudioCaptureFailure::Kind::serverError, 3};
         },
         "The selected microphone could not be used (audio server error 3).",
         "Failed to start audio engine: The selected microphone could not be used (audio server error 3)."},
        // The sound server's own failures are told as such, at whichever step they show.
        {"no sound server",
         [](auto& f) {
             f.engines.behaviour.makeFails = true;
             // A refused connection when the engine is made is reported as the sound server not
             // running, not as an engine fault.
             f.engines.behaviour.makeFailureStatus = soundServerStatus::connectionRefused;
         },
         "The sound server is not running.", nullptr},
        {"sound server hung while selecting",
         [](auto& f) {
             f.catalog.setDevices({{.id = 1, .uid = "mic", .name = "Mic", .hasInput = true}});
             f.settings.setInputDeviceUID("mic");
             // A timeout while selecting the device becomes a server that is not responding.
             f.engines.behaviour.setCurrentDeviceStatus = soundServerStatus::timeout;
         },
         "The sound server is not responding.", nullptr},
        {"sound server gone at the start",
         [](auto& f) {
             // A terminated connection at engine start becomes a stopped server, and the log line
             // carries the same text.
             f.engines.behaviour.startFailure =
                 AudioCaptureFailure{AudioCaptureFailure::Kind::serverError, soundServerStatus::connectionTerminated};
         },
         "The sound server stopped.", "Failed to start audio engine: The sound server stopped."},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.step);
        AudioRecorderHarness f;
        test.inject(f);
        // Start failures are thrown as Error; reaching the next line means the fault went
        // unnoticed.
        try {
            f.recorder.startRecording(false, true);
            ADD_FAILURE() << "no error";
        } catch (const Error& error) {
            // Only a substring is required, so the messages may carry more detail, such as a file
            // name.
            EXPECT_NE(std::string(error.what()).find(test.error), std::string::npos) << error.what();
        }
        // Whatever step failed, no recording, chunk path, file, live engine or timer may survive.
        EXPECT_FALSE(f.recorder.isRecording());
        EXPECT_FALSE(f.recorder.outputFileURL());
        EXPECT_TRUE(f.files.files().empty());
        EXPECT_EQ(f.engines.liveEngineCount(), 0);
        EXPECT_EQ(f.mainQueue.delayedCount(), 0u) << "smoothing timer left running";
        if (test.logged) {
            EXPECT_TRUE(f.logs.contains(test.logged));
        }
        EXPECT_TRUE(f.completed.empty());
        EXPECT_TRUE(f.errors.empty()) << "start failures are thrown, not reported";

        // Nothing of the failed start stands in the way of the next one.
        f.files.failures = {};
        // Every fault is cleared, including the device UID, since several cases point it at a
        // missing or unusable device.
        f.engines.behaviour = {};
        f.converters.makeFails = false;
        f.settings.setInputDeviceUID("System Default");
        f.recorder.startRecording(false, true);
        EXPECT_TRUE(f.recorder.isRecording());
        EXPECT_EQ(f.files.files().size(), 1u);
    }
}

TEST_F(AudioRecorderTest, AFailedFinalizeDeletesTheChunkReportsTheErrorAndLeavesTheRecorderStartable) {
    recorder.startRecording(false, true);
    auto chunk = *recorder.outputFileURL();
    engines.deliver(nextBuffer());
    // The seek fails, the step that finalizes the header once the sizes are known.
    files.failures.seek = true;

    recorder.stopRecording();
    // The message names the chunk file inside curly quotes.
    EXPECT_EQ(errors, std::vector<std::string>{"Could not seek in \u201C" + chunk.filename().string() + "\u201D"});
    EXPECT_TRUE(completed.empty());
    // A chunk that cannot be finished is deleted rather than left half-written, and no completion
    // is reported for it.
    EXPECT_FALSE(files.exists(chunk));
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_EQ(engines.liveEngineCount(), 0);
    EXPECT_TRUE(logs.contains("Failed to finalize WAV file: Could not seek in"));

    files.failures = {};
    recorder.startRecording(false, true);
    EXPECT_TRUE(recorder.isRecording());
}

TEST_F(AudioRecorderTest, ARolloverWhoseChunkCannotBeFinishedDoesNotRestartTheMicrophone) {
    userDefaults.setReal("maxRecordingDuration", 1.0);
    recorder.startRecording(false, true);
    recorder.setTapToggleMode(true);
    engines.deliver(nextBuffer());
    // Closing the chunk fails during the rollover's finalize.
    files.failures.close = true;

    mainQueue.advance(seconds(1.0));
    answerDeviceLookups();
    // The rollover's own error is reported once; it was triggered by the timer, so nothing is
    // thrown.
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_TRUE(completed.empty());
    EXPECT_FALSE(recorder.isRecording());
    // No second engine is made: the microphone is not restarted when the old chunk cannot be
    // finished.
    EXPECT_EQ(engines.engineCount(), 1);
    EXPECT_EQ(engines.liveEngineCount(), 0);
    EXPECT_TRUE(files.files().empty());
    // The rollover flag is cleared even on this failure path.
    EXPECT_FALSE(recorder.isAutomaticRollover());
}

TEST_F(AudioRecorderTest, ARolloverWhoseRestartFailsReportsTheErrorAndStaysIdle) {
    userDefaults.setReal("maxRecordingDuration", 1.0);
    recorder.startRecording(false, true);
    recorder.setTapToggleMode(true);
    // The old chunk finishes normally; only making the next engine fails.
    engines.behaviour.makeFails = true;

    mainQueue.advance(seconds(1.0));
    answerDeviceLookups();
    EXPECT_EQ(completedDuringRollover, std::vector<bool>{true});
    EXPECT_EQ(errors, std::vector<std::string>{"Failed to create audio engine"});
    EXPECT_TRUE(logs.contains("Failed to start new chunk: Failed to create audio engine"));
    EXPECT_FALSE(recorder.isRecording());
    // The first chunk survives because it was already reported complete; no new chunk file is left
    // by the failed restart.
    EXPECT_EQ(files.files().size(), 1u) << "only the reported chunk, which the owner deletes";
}

TEST_F(AudioRecorderTest, PerBufferFailuresLoseOnlyThatBuffer) {
    recorder.startRecording(false, true);
    auto chunk = *recorder.outputFileURL();

    // A failed conversion drops the buffer: nothing reaches the owner and the failure is logged.
    converters.setConversionsFail(true);
    engines.deliver(nextBuffer());
    EXPECT_TRUE(logs.contains("Conversion error: The conversion failed"));
    EXPECT_EQ(pcmDeliveries, 0);
    converters.setConversionsFail(false);

    // The first buffer that converts is the one that makes the header write, matching the empty
    // chunk a stop before audio leaves.
    files.failures.failWritesAfter = 1;  // the header goes through, the audio does not
    engines.deliver(nextBuffer());
    EXPECT_TRUE(logs.contains("Failed to write audio data: Could not write to"));
    EXPECT_EQ(pcmDeliveries, 0) << "a buffer that could not be written is not delivered either";
    // Minus one lifts the write limit.
    files.failures.failWritesAfter = -1;

    engines.deliver(nextBuffer());
    EXPECT_EQ(pcmDeliveries, 1);
    EXPECT_TRUE(recorder.isRecording());
    recorder.stopRecording();
    // Only the third buffer's 3200 bytes follow the header; the two failed buffers left no audio
    // behind.
    EXPECT_EQ(files.contents(chunk).size(), 44u + 3200);
}

TEST_F(AudioRecorderTest, ACaptureThatEndsByItselfIsReportedAndLeavesTheRecorderIdle) {
    recorder.startRecording(false, true);
    engines.deliver(nextBuffer());
    // The fake engine reports that capture ended, as a device disconnection would.
    engines.fail({AudioCaptureFailure::Kind::deviceUnavailable, 12});
    EXPECT_TRUE(errors.empty()) << "reported on the main queue, not the capture thread";

    mainQueue.runUntilIdle();
    // deviceUnavailable maps to the same message as a missing microphone at start.
    EXPECT_EQ(errors, std::vector<std::string>{"The selected microphone is no longer available."});
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_TRUE(completed.empty());
    // The unfinished chunk is deleted and never reported complete.
    EXPECT_TRUE(files.files().empty());
    EXPECT_EQ(engines.liveEngineCount(), 0);

    recorder.startRecording(false, true);
    EXPECT_TRUE(recorder.isRecording());
    engines.fail({AudioCaptureFailure::Kind::serverError, soundServerStatus::connectionTerminated});
    mainQueue.runUntilIdle();
    // A server failure during capture is worded as the server's fault.
    EXPECT_EQ(errors.back(), "The sound server stopped.") << "not a fault of the microphone";
}

TEST_F(AudioRecorderTest, AFailureReportOfAnEarlierRecordingIsIgnored) {
    recorder.startRecording(false, false);
    // The report is queued on the main queue but not yet run.
    engines.fail({AudioCaptureFailure::Kind::serverError, 11});  // queued, then the user stops and starts again
    recorder.stopRecording();
    recorder.startRecording(false, false);
    // Running the queue now delivers the old report, which must not stop the new recording or
    // reach onError.
    mainQueue.runUntilIdle();
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(recorder.isRecording());
}

TEST_F(AudioRecorderTest, NoBufferReachesTheOwnerOrTheFileAfterStop) {
    recorder.startRecording(false, true);
    auto chunk = *recorder.outputFileURL();
    auto engine = engines.newestEngine();
    // A copy of the tap taken before the stop stands for a delivery already in progress when the
    // stop comes.
    AudioCaptureEngine::TapBlock tap = *engine->tap;  // a delivery already under way when the stop comes
    recorder.stopRecording();
    // The late call must change nothing: no PCM reaches the owner and the chunk stays empty.
    tap(nextBuffer());
    EXPECT_EQ(pcmDeliveries, 0);
    EXPECT_TRUE(files.contents(chunk).empty());
}

TEST_F(AudioRecorderTest, LevelsArePublishedOnTheMainQueueAndSmoothedEvery16Milliseconds) {
    recorder.startRecording(false, false);
    // A 1 kHz sine at half amplitude, so the band levels are not all zero.
    auto loud = makeBuffer(mono48k(), 4096, [](std::size_t i) {
        return 0.5f * static_cast<float>(std::sin(2.0 * 3.14159265358979 * 1000.0 * static_cast<double>(i) / 48000.0));
    });
    engines.deliver(loud);
    EXPECT_EQ(recorder.peakLevel.get(), 0.0f) << "assigned on the main queue only";
    mainQueue.runUntilIdle();
    // The expected levels are computed with the same LevelMeter the recorder uses, so this checks
    // the wiring, not the meter.
    float level = LevelMeter::overallLevel(loud.channel(0));
    LevelMeter meter;
    auto bands = meter.spectralBandLevels(loud.channel(0), 48000, level);
    EXPECT_EQ(recorder.audioLevels.get(), bands);
    EXPECT_EQ(recorder.peakLevel.get(), *std::max_element(bands.begin(), bands.end()));

    // One 16 ms tick moves each smoothed band from zero by a fixed fraction of its target.
    mainQueue.advance(milliseconds(16));
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(recorder.smoothedLevels.get()[i], 0.43528187f * bands[i]);
    }
    // Ten more ticks bring the smoothed peak above 90% of the peak.
    mainQueue.advance(milliseconds(160));
    EXPECT_GT(recorder.smoothedPeak.get(), 0.9f * recorder.peakLevel.get());

    // Stopping zeros every published level and cancels the smoothing timer.
    recorder.stopRecording();
    EXPECT_EQ(recorder.audioLevels.get(), LevelMeter::zeros());
    EXPECT_EQ(recorder.smoothedLevels.get(), LevelMeter::zeros());
    EXPECT_EQ(recorder.peakLevel.get(), 0.0f);
    EXPECT_EQ(recorder.smoothedPeak.get(), 0.0f);
    EXPECT_EQ(mainQueue.delayedCount(), 0u) << "the smoothing timer stops with the recording";
}

TEST_F(AudioRecorderTest, ARecorderDestroyedWithWorkStillQueuedLeavesItHarmless) {
    bool answered = false;
    {
        // A second recorder on the same fakes, destroyed while a failure report, a device lookup
        // and a smoothing timer are still pending.
        AudioRecorder shortLived(16000,
                                 {mainQueue, engines, converters, devices, settings, files, clock, &deviceLookups});
        shortLived.startRecording(false, false);
        engines.deliver(nextBuffer());
        engines.fail({AudioCaptureFailure::Kind::serverError, 1});
        shortLived.lookUpDevice([&answered](const InputDeviceChoice&) { answered = true; });
    }
    // Destruction alone must release the engine.
    EXPECT_EQ(engines.liveEngineCount(), 0);
    // Running the lookup and the main queue after destruction must not reach the dead recorder or
    // its callbacks, so answered stays false.
    answerDeviceLookups();
    mainQueue.advance(seconds(1));
    EXPECT_FALSE(answered);
}
