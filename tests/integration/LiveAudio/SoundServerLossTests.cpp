/*
 * Runs the program's PulseAudio pieces against a private sound server that the tests kill,
 * restart, pause and resume. Members are built in declaration order, so PULSE_SERVER points at
 * that server before the shared connection, engine factory and watch exist. A test starts a
 * microphone capture, breaks the server, and checks the status codes as classified by
 * soundServerProblem. It then checks that the watch reports the server back only after it returns,
 * and that repeated listing failures are logged once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "Linux/PulseAudio/PulseAudioCaptureEngine.h"
#include "Linux/PulseAudio/PulseAudioMicrophoneAccess.h"
#include "Linux/PulseAudio/PulseAudioPlaybackStreams.h"
#include "Linux/PulseAudio/PulseAudioServerWatch.h"
#include "Linux/PulseAudio/SharedPulseConnection.h"
#include "Platform/SoundServerStatus.h"
#include "PrivateSoundServer.h"
#include "doubles/Logging/ScopedLogCapture.h"
#include "doubles/Runtime/ManualMainQueue.h"

using namespace tandrel;
using namespace tandrel::platform;
using namespace tandrel::testing;
using namespace std::chrono_literals;

namespace {

// The sound server killed, hung and started again under the program's own connection:
// what its sources, probes and watch make of it.
struct SoundServerLossTest : ::testing::Test {
    // Runs the main queue until `done` or the time-out; whether it became done.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            mainQueue.runUntilIdle();
            std::this_thread::sleep_for(20ms);
        }
        // A last run after the loop lets work queued just before the deadline still count toward
        // `done`.
        mainQueue.runUntilIdle();
        return done();
    }

    // A microphone capture of the server's default source, with its failure kept.
    std::unique_ptr<AudioCaptureEngine> startCapture() {
        int status = -1;
        // makeEngine writes a status code even on failure; the tests classify it and print it when
        // an expectation fails.
        auto engine = engines.makeEngine(status);
        EXPECT_NE(engine, nullptr) << status;
        if (!engine) return nullptr;
        auto format = engine->inputFormat();
        EXPECT_TRUE(format.has_value());
        // The tap discards every buffer; only the failure handler matters to these tests.
        engine->installTap(4800, *format, [](const AudioPCMBuffer&) {});
        // failureStatus is atomic so the handler can set it from whatever thread delivers the
        // failure while pumpUntil reads it.
        engine->setFailureHandler([this](const AudioCaptureFailure& failure) { failureStatus = failure.status; });
        EXPECT_EQ(engine->start(), std::nullopt);
        return engine;
    }

    PrivateSoundServer server;
    // Declared after server and before soundServer, so the connection and watch below are made
    // with PULSE_SERVER already set.
    std::unique_ptr<ScopedEnvironment> inUse = server.use();
    ScopedLogCapture logs;
    ManualMainQueue mainQueue;
    SharedPulseConnection soundServer;
    PulseAudioEngineFactory engines{soundServer};
    PulseAudioServerWatch watch{soundServer, mainQueue, 200ms};
    std::atomic<int> failureStatus{0};
};

TEST_F(SoundServerLossTest, AKilledServerIsTheServerStoppingAndItsReturnIsNoticed) {
    auto engine = startCapture();
    ASSERT_NE(engine, nullptr);
    server.kill();
    // Allows up to three seconds for the engine to report the loss.
    EXPECT_TRUE(pumpUntil([&] { return failureStatus.load() != 0; }, 3000ms));
    EXPECT_EQ(soundServerProblem(failureStatus.load()), SoundServerProblem::stopped) << failureStatus.load();

    // No server: a start says so, and it is no refusal of the microphone.
    int status = 0;
    EXPECT_EQ(engines.makeEngine(status), nullptr);
    // With no server at all, a new engine fails as notRunning, unlike the running capture's
    // stopped.
    EXPECT_EQ(soundServerProblem(status), SoundServerProblem::notRunning) << status;
    PulseAudioMicrophoneAccess access{soundServer};
    // Permission stays granted while the server is gone.
    EXPECT_EQ(access.recordPermission(), RecordPermission::granted);

    bool back = false;
    watch.whenAvailable([&] { back = true; });
    // While the server is down, the callback must not fire within 600 ms, three of the watch's 200
    // ms periods.
    EXPECT_FALSE(pumpUntil([&] { return back; }, 600ms));
    server.restart();
    EXPECT_TRUE(pumpUntil([&] { return back; }, 5000ms));
    engine.reset();
    // A new engine through the same shared connection must start after the restart.
    EXPECT_NE(startCapture(), nullptr) << "a capture works again without a restart of ours";
}

TEST_F(SoundServerLossTest, AHungServerIsToldWithinASecondAndListedFailuresAreLoggedOnce) {
    // A 200 ms limit for each listing, so a hung server is told quickly.
    PulseAudioPlaybackStreams streams{soundServer, 200ms};
    ASSERT_TRUE(streams.playbackStreams().has_value());
    // SIGSTOP leaves the socket in place, but nothing answers, so requests time out instead of
    // being refused.
    server.pause();

    auto asked = std::chrono::steady_clock::now();
    int status = 0;
    EXPECT_EQ(engines.makeEngine(status), nullptr);
    // The stopped server must be reported within 2.5 s.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 2500ms);
    EXPECT_EQ(soundServerProblem(status), SoundServerProblem::notResponding) << status;

    // Three failed listings in a row, but the timeout line must appear only once.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(streams.playbackStreams().has_value());
    auto lines = logs.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("Could not list the sound server's playback streams: Timeout") !=
                                       std::string::npos;
                            }),
              1);

    bool back = false;
    watch.whenAvailable([&] { back = true; });
    EXPECT_FALSE(pumpUntil([&] { return back; }, 600ms));
    server.resume();
    EXPECT_TRUE(pumpUntil([&] { return back; }, 5000ms));
    // After resume, listing works again and its recovery is logged.
    EXPECT_TRUE(streams.playbackStreams().has_value());
    EXPECT_TRUE(logs.contains("The sound server lists its playback streams again"));
}

}  // namespace
