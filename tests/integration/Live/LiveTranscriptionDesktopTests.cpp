/*
 * Runs LiveTranscriptCoordinator end to end on a PulseAudio sound server with the PocketSphinx
 * recogniser, the FFmpeg M4A writer and POSIX recording files, while the window, the summary
 * agents, the pasteboard and the settings store are fakes. The fixture builds the whole dependency
 * graph as members, and the coordinator comes last so that everything it refers to exists first.
 * Background threads post their work to a ManualMainQueue, which pumpUntil drains in real time.
 * One test plays synthesized speech into the virtual microphone and checks the transcript and the
 * kept recording. The other kills and restarts a private sound server under a running system-audio
 * session.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <thread>

#include "../LiveAudio/PrivateSoundServer.h"
#include "../Speech/SpeechTestMedia.h"
#include "Audio/AudioDeviceManager.h"
#include "Linux/FFmpeg/FFmpegM4AFiles.h"
#include "Linux/FFmpeg/SwrPcmConverter.h"
#include "Linux/PocketSphinx/PocketSphinxRecognition.h"
#include "Linux/PocketSphinx/SwrSpeechAudioConverter.h"
#include "Linux/Posix/PosixRecordingFiles.h"
#include "Linux/Posix/PrivateTemporaryDirectory.h"
#include "Linux/PulseAudio/PulseAudioCaptureEngine.h"
#include "Linux/PulseAudio/PulseAudioDeviceCatalog.h"
#include "Linux/PulseAudio/PulseAudioPlaybackStreams.h"
#include "Linux/PulseAudio/PulseAudioServerWatch.h"
#include "Linux/PulseAudio/PulseAudioSystemAudioCapture.h"
#include "Live/LiveTranscriptCoordinator.h"
#include "LiveAudio/SystemAudioProcessDiscovery.h"
#include "Runtime/ThreadSerialQueue.h"
#include "Runtime/WorkerPool.h"
#include "Settings/SettingsManager.h"
#include "Transcription/SpeechTranscriptionSupport.h"
#include "doubles/App/FakeLoginItem.h"
#include "doubles/Insertion/FakePasteboard.h"
#include "doubles/Live/FakeLiveTranscriptWindow.h"
#include "doubles/Live/FakeRecordingFiles.h"
#include "doubles/Live/FakeSummaryAgent.h"
#include "doubles/Live/FakeURLOpener.h"
#include "doubles/Logging/ScopedLogCapture.h"
#include "doubles/Runtime/ManualMainQueue.h"
#include "doubles/Settings/FakeUserDefaults.h"
#include "doubles/Status/RecordedStatusReport.h"
#include "doubles/Transcription/FixedUserLocale.h"
#include "support/ChildProcess.h"

using namespace tandrel;
using namespace tandrel::platform;
using namespace tandrel::testing;
using namespace std::chrono_literals;

namespace {

// Measured once with Debian 12's model and flite's slt voice through the sound server's
// virtual microphone: 0.056 (1 edit in 18 words).
constexpr double kWordErrorRateThreshold = 0.15;
// The sentence has 18 words, and that is the denominator of the word error rate.
const std::string kSentence =
    "Please send the report to my manager before noon. I would like a cup of coffee with milk.";

// Live transcription on the desktop's sound server with the on-device recogniser, the
// FFmpeg writer and the real files; the main queue is pumped by hand in real time.
struct LiveDesktopTest : ::testing::Test {
    // Runs the main queue until `done` or the time-out; whether it became done.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        // The deadline comes from the steady clock, so wall-clock changes cannot stretch or cut
        // the wait.
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            // Posted work runs before `done` is checked, so the predicate sees its effects. No
            // check follows the final sleep, so a result that lands after the deadline counts as a
            // time-out.
            mainQueue.runUntilIdle();
            if (done()) return true;
            // The sleep lets worker and audio threads post results without the loop spinning.
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    std::string probe(const std::filesystem::path& file, const std::string& entries) {
        // Prints the requested entries of the first audio stream one per line, with no keys. If
        // ffprobe fails, the result is an empty string, which fails any comparison.
        return ChildProcess::run({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", entries, "-of",
                                  "default=noprint_wrappers=1:nokey=1", file.string()})
            .value_or("");
    }

    // Members are built in declaration order and destroyed in reverse. The log capture comes
    // first, so it sees every message, including those logged during teardown.
    ScopedLogCapture logs;
    ScratchFolder folder;
    ManualMainQueue mainQueue;
    FakeUserDefaults userDefaults;
    FakeLoginItem loginItem;
    SettingsManager settings{userDefaults, loginItem};
    FakePasteboard pasteboard;
    // One server connection is shared by the catalog, the capture engines, the playback streams,
    // the system-audio capture and the server watch.
    SharedPulseConnection soundServer;
    PulseAudioDeviceCatalog catalog{soundServer};
    AudioDeviceManager devices{catalog, mainQueue};
    PulseAudioEngineFactory engines{soundServer};
    SwrPcmConverterFactory converters;
    // Unfinished recordings go in this folder. The first test expects it to be empty once the kept
    // recording has been moved out.
    PrivateTemporaryDirectory temporaryFiles{folder / "Tandrel"};
    PulseAudioPlaybackStreams streams{soundServer};
    SystemAudioProcessDiscovery discovery{streams};
    PulseAudioSystemAudioCaptureFactory systemAudio{soundServer};
    // Mixing and file writing each run on their own serial thread, apart from the main queue.
    ThreadSerialQueue mixerQueue{"com.orvanta.Tandrel.live-audio-mixer"};
    ThreadSerialQueue audioFileQueue{"com.orvanta.Tandrel.live-audio-file-recorder"};
    FFmpegM4AFiles m4aFiles{temporaryFiles};
    PocketSphinxRecognition recognition;
    SwrSpeechAudioConverterFactory speechConverters;
    FixedUserLocale locale{"en_US"};
    SpeechTranscriptionSupport speechSupport{recognition, speechConverters, locale, settings};
    WorkerPool workerPool;
    FakeSummaryAgents agents{mainQueue};
    FakeURLOpener browser;
    FakeRecordingSavePanel savePanel;
    // Kept recordings land under folder/data, which is where the first test lists them.
    PosixRecordingFiles recordingFiles{folder / "data", folder / "state"};
    FakeLiveTranscriptWindows windows;
    BusyRule busyRule;  // no dictation here
    PulseAudioServerWatch soundServerWatch{soundServer, mainQueue};
    RecordedStatusReport statusReport;
    // The coordinator is declared last, so it is built after every service it holds and destroyed
    // before any of them.
    LiveTranscriptCoordinator coordinator{
        {.mainQueue = mainQueue,
         .pasteboard = pasteboard,
         .userDefaults = userDefaults,
         .capture = {.microphone = {.mainQueue = mainQueue,
                                    .engines = engines,
                                    .converters = converters,
                                    .devices = devices,
                                    .settings = settings,
                                    .temporaryFiles = temporaryFiles,
                                    .clock = SystemClock::instance(),
                                    .deviceLookups = &workerPool},
                     .systemAudio = {.mainQueue = mainQueue,
                                     .devices = systemAudio,
                                     .converters = converters,
                                     .discovery = discovery},
                     .mixerQueue = mixerQueue},
         .audioFile = {.mainQueue = mainQueue, .queue = audioFileQueue, .files = m4aFiles},
         .makeSession = StreamingLiveSpeechSession::factory(speechSupport, workerPool),
         .makeSummaryAgent = agents.factory(),
         .browser = browser,
         .saver = {.savePanel = savePanel,
                   .files = recordingFiles,
                   .recordingFolders = {&temporaryFiles},
                   .clock = SystemClock::instance(),
                   .timeZone = {}},
         .cleanTranscript = {},
         .makeWindow = windows.factory(),
         .busyRule = busyRule,
         .soundServer = soundServerWatch,
         .statusReport = statusReport}};
};

TEST_F(LiveDesktopTest, SpeechIntoTheMicrophoneBecomesTheTranscriptAndQuittingKeepsTheRecording) {
    // Renders kSentence with the slt voice into a file under the scratch folder.
    auto speech = synthesizeSpeech(folder, "live", "slt", kSentence);

    coordinator.start();
    // The run starts once the worker pool has the server's answer which microphone it is.
    pumpUntil([&] { return coordinator.isActive.get() || coordinator.model().errorMessage.get(); }, 5s);
    ASSERT_TRUE(coordinator.isActive.get()) << coordinator.model().errorMessage.get().value_or("");
    coordinator.startAudioRecording();
    ASSERT_TRUE(coordinator.model().isRecordingAudio.get());
    // The predicate is never true, so this always pumps the full half second, letting capture run
    // before playback starts.
    pumpUntil([] { return false; }, 500ms);

    // micfeed is the device that paplay plays into, and the coordinator hears it as the
    // microphone.
    ChildProcess player({"paplay", "--device=micfeed", speech.string()});
    // The callback keeps draining the main queue while paplay runs, so transcription keeps going
    // during the up to 30 seconds of playback.
    auto played = player.wait(30s, [&] { mainQueue.runUntilIdle(); });
    ASSERT_EQ(played, 0);
    // The recogniser commits a phrase once it hears the silence after it.
    EXPECT_TRUE(pumpUntil([&] { return normalizedWords(coordinator.model().committedText.get()).size() >= 10; }, 15s))
        << "committed: " << coordinator.model().committedText.get();

    coordinator.stop();
    // Waiting until stopping ends lets the last phrase be committed before the transcript is read.
    ASSERT_TRUE(pumpUntil([&] { return !coordinator.isStopping(); }, 20s));
    const std::string finalText = coordinator.model().committedText.get();
    auto errors = wordErrors(kSentence, finalText);
    std::cout << "final text: " << finalText << "\nword error rate " << errors.rate() << " (" << errors.edits << "/"
              << errors.words << ")\n";
    // The rate is edits over 18 words, so 2 edits pass (about 0.111) and 3 fail (about 0.167).
    EXPECT_LT(errors.rate(), kWordErrorRateThreshold);
    EXPECT_EQ(coordinator.model().errorMessage.get(), std::nullopt);

    // Quitting while the recording runs keeps it, complete, where the user finds it.
    ASSERT_TRUE(coordinator.model().isRecordingAudio.get()) << "stopping the run does not end the recording";
    // The checks after this call do not pump the queue, so the kept file has to be complete when
    // the call returns.
    coordinator.finishForTermination();
    auto kept = recordingFiles.regularFiles(recordingFiles.keptRecordingsDirectory());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].filename().string().starts_with("Tandrel Recording "));
    EXPECT_EQ(kept[0].extension(), ".m4a");
    // Expects AAC at 48000 Hz in one channel.
    EXPECT_EQ(probe(kept[0], "stream=codec_name,sample_rate,channels"), "aac\n48000\n1\n");
    // If ffprobe fails, the value falls back to "0", which then fails the duration check.
    auto duration = std::atof(ChildProcess::run({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                                 "csv=p=0", kept[0].string()})
                                  .value_or("0")
                                  .c_str());
    EXPECT_GT(duration, 4.0) << "the recording holds the sentence";
    EXPECT_TRUE(temporaryFiles.fileNames().empty()) << "nothing is left in the private folder";
    EXPECT_TRUE(logs.contains("Kept the live audio recording at " + kept[0].string()));
}

// Every client of this process uses a sound server of the test's own, from before the
// first connection.
struct OwnSoundServer {
    PrivateSoundServer server;
    // Points this process's sound-server clients at the private server for as long as the guard
    // lives.
    std::unique_ptr<ScopedEnvironment> inUse = server.use();
};

// Base classes are built left to right, so the private server and its environment exist before
// LiveDesktopTest's connection is made, and they outlive it.
struct LiveSoundServerLossTest : OwnSoundServer, LiveDesktopTest {};

TEST_F(LiveSoundServerLossTest, ARunTheSoundServerEndedSaysSoAndListensAgainOnceItIsBack) {
    // Captures system audio instead of the microphone, with no particular device chosen.
    coordinator.setAudioConfiguration({LiveAudioMode::systemAudio, std::nullopt, "System Audio"});
    coordinator.start();
    // One drain of the queue is enough here: the assert expects the system-audio session to be
    // active already.
    mainQueue.runUntilIdle();
    ASSERT_TRUE(coordinator.isActive.get()) << coordinator.model().errorMessage.get().value_or("");

    server.kill();
    ASSERT_TRUE(pumpUntil([&] { return !coordinator.isActive.get(); }, 5s));
    // While the server is gone, the model shows this message and the session is inactive.
    EXPECT_EQ(coordinator.model().errorMessage.get(), "The sound server stopped. Listening resumes when it is back.");

    server.restart();
    // Once the same server is back, the coordinator becomes active again and clears the error
    // message.
    EXPECT_TRUE(pumpUntil([&] { return coordinator.isActive.get(); }, 10s)) << "no restart of the program needed";
    EXPECT_EQ(coordinator.model().errorMessage.get(), std::nullopt);
    coordinator.stop();
    // Waits for the stop to finish, so no work is still running when the fixture is torn down.
    EXPECT_TRUE(pumpUntil([&] { return !coordinator.isStopping(); }, 20s));
}

}  // namespace
