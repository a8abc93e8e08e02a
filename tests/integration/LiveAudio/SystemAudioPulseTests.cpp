/*
 * Tests the system-audio tap and the application catalogue against real sound servers. The fixture
 * uses the desktop's server, with paplay children as playing applications. Two further suites
 * start a PrivateSoundServer so they can kill it or change its default sink. Captured PCM16 goes
 * through onPCM16Data into a mutex-guarded buffer; capture() clears it, pumps the manual main
 * queue for a while and returns a copy, and tonePowerDb then shows which tones were heard. Tests
 * also check that stopping leaves no source output of ours, and that streams ending, starting
 * later or rendered ahead are handled without errors.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>

#include "Linux/FFmpeg/SwrPcmConverter.h"
#include "Linux/PulseAudio/PulseAudioPlaybackStreams.h"
#include "Linux/PulseAudio/PulseAudioSystemAudioCapture.h"
#include "Linux/PulseAudio/SharedPulseConnection.h"
#include "LiveAudio/SystemAudioSourceCatalog.h"
#include "LiveAudio/SystemAudioTap.h"
#include "LiveAudioTestSupport.h"
#include "PrivateSoundServer.h"
#include "Runtime/WorkerPool.h"
#include "doubles/Logging/ScopedLogCapture.h"
#include "doubles/Runtime/ManualMainQueue.h"
#include "support/ScratchFolder.h"

using namespace tandrel;
using namespace tandrel::platform;
using namespace tandrel::testing;
using namespace std::chrono_literals;

namespace {

// The tap, the catalogue and their adapters on the desktop's sound server.
class SystemAudioPulseTest : public ::testing::Test {
protected:
    SystemAudioPulseTest() {
        tap.onPCM16Data = [this](std::span<const std::byte> bytes) {
            // The mutex guards `captured` between this callback and capture().
            std::lock_guard lock(mutex);
            for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
                captured.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[i]) |
                                                             (static_cast<std::uint16_t>(bytes[i + 1]) << 8)));
            }
        };
        tap.onError = [this](const Error& error) { errors.push_back(error.what()); };
    }

    void pump(std::chrono::milliseconds duration) {
        auto until = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < until) {
            mainQueue.runUntilIdle();
            std::this_thread::sleep_for(10ms);
        }
        // One last run after the deadline delivers work queued during the final sleep.
        mainQueue.runUntilIdle();
    }

    std::vector<std::int16_t> capture(std::chrono::milliseconds duration) {
        {
            std::lock_guard lock(mutex);
            // Clears first, so only audio delivered during this pump is returned.
            captured.clear();
        }
        pump(duration);
        std::lock_guard lock(mutex);
        return captured;
    }

    static bool ourStreamsExist() {
        // Any source output whose listing contains "Tandrel" counts as one of ours.
        return commandOutput("pactl list source-outputs").find("Tandrel") != std::string::npos;
    }

    ScopedLogCapture logs;
    ScratchFolder scratch;
    ManualMainQueue mainQueue;
    SharedPulseConnection soundServer;
    PulseAudioPlaybackStreams streams{soundServer};
    SystemAudioProcessDiscovery discovery{streams};
    PulseAudioSystemAudioCaptureFactory devices{soundServer};
    SwrPcmConverterFactory converters;
    SystemAudioTap tap{{mainQueue, devices, converters, discovery}};
    std::mutex mutex;
    std::vector<std::int16_t> captured;
    std::vector<std::string> errors;
};

TEST_F(SystemAudioPulseTest, TheCatalogueListsPlayingApplicationsFirstAndDropsEndedOnes) {
    ChildProcess low(paplayArguments(makeTone(scratch.path(), 440), "speakers", "org.example.LowTone", "Low Tone"));
    // The corked client shows up as an application with a paused stream.
    ChildProcess paused({TANDREL_CORKED_CLIENT, "org.example.Paused", "A Paused Player"});
    std::this_thread::sleep_for(1500ms);
    WorkerPool workers;
    SystemAudioSourceCatalog catalog(discovery, mainQueue, workers);
    // Nothing is listed until refresh() is called.
    EXPECT_TRUE(catalog.applications.get().empty()) << "nothing is listed before the first refresh";
    catalog.refresh();
    auto asked = std::chrono::steady_clock::now();
    while (catalog.applications.get().empty() && std::chrono::steady_clock::now() - asked < 2s) pump(50ms);
    std::vector<std::string> identities;
    for (auto& application : catalog.applications.get()) identities.push_back(application.bundleIdentifier);
    // The playing "Low Tone" must come before "A Paused Player", though it sorts after it by name.
    EXPECT_EQ(identities, (std::vector<std::string>{"org.example.LowTone", "org.example.Paused"}))
        << "the playing one first, though its name sorts later";
    EXPECT_EQ(catalog.applications.get()[0].name, "Low Tone");

    low.kill(SIGKILL);
    auto killed = std::chrono::steady_clock::now();
    bool gone = false;
    while (!gone && std::chrono::steady_clock::now() - killed < 2500ms) {
        mainQueue.advance(100ms);  // the catalogue's timer runs on virtual time; refresh as often
        mainQueue.runUntilIdle();
        // Done once only the paused client is left.
        gone = catalog.applications.get().size() == 1;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(gone) << "a killed client disappears within 2.5 s";
    // The one left must be the paused client.
    EXPECT_EQ(catalog.applications.get().at(0).bundleIdentifier, "org.example.Paused");
}

TEST_F(SystemAudioPulseTest, AllSystemAudioHearsBothTonesAndOneApplicationOnlyItsOwn) {
    ChildProcess low(paplayArguments(makeTone(scratch.path(), 440), "speakers", "org.example.LowTone", "Low Tone"));
    ChildProcess high(paplayArguments(makeTone(scratch.path(), 1000), "speakers", "org.example.HighTone", "High Tone"));
    std::this_thread::sleep_for(2500ms);

    // nullopt captures all system audio, not one application.
    tap.start(std::nullopt);
    auto all = capture(2000ms);
    tap.stop();
    ASSERT_GT(all.size(), 48000u);
    std::span<const std::int16_t> middle(all.data() + all.size() / 4, all.size() / 2);
    double lowAll = tonePowerDb(middle, 48000, 440), highAll = tonePowerDb(middle, 48000, 1000);
    EXPECT_GT(lowAll, -30) << "440 Hz heard";
    EXPECT_GT(highAll, -30) << "1 kHz heard";
    // Two seconds of pumping should give 2 s of 48 kHz samples, within 0.3 s.
    EXPECT_NEAR(static_cast<double>(all.size()) / 48000.0, 2.0, 0.3);

    // The same tap is restarted, this time for one application only.
    tap.start("org.example.LowTone");
    auto one = capture(2000ms);
    tap.stop();
    ASSERT_GT(one.size(), 48000u);
    std::span<const std::int16_t> oneMiddle(one.data() + one.size() / 4, one.size() / 2);
    double lowOne = tonePowerDb(oneMiddle, 48000, 440), highOne = tonePowerDb(oneMiddle, 48000, 1000);
    EXPECT_GT(lowOne, -30);
    // The other application's tone must be at least 30 dB below this one's.
    EXPECT_LT(highOne, lowOne - 30) << "the other application is at least 30 dB down";
    EXPECT_TRUE(errors.empty());
    EXPECT_FALSE(ourStreamsExist()) << "stopping leaves no stream";
}

TEST_F(SystemAudioPulseTest, AnApplicationsNewStreamIsPickedUpAndItsEndIsNoError) {
    auto tone = makeTone(scratch.path(), 440);
    // Held in a unique_ptr so it can be destroyed by reset() at a chosen point during capture.
    auto first = std::make_unique<ChildProcess>(paplayArguments(tone, "speakers", "org.example.Tone", "Tone"));
    std::this_thread::sleep_for(1500ms);
    tap.start("org.example.Tone");
    // 24000 samples is half of the one second at 48 kHz.
    EXPECT_GT(capture(1000ms).size(), 24000u);
    first.reset();
    // Discards the gap while the application has no stream.
    capture(500ms);
    ChildProcess second(paplayArguments(tone, "speakers", "org.example.Tone", "Tone"));
    std::this_thread::sleep_for(1000ms);
    auto after = capture(1500ms);
    // The application's second stream must be captured without restarting the tap.
    EXPECT_GT(after.size(), 24000u) << "the application's next stream is captured";
    EXPECT_TRUE(errors.empty());
    tap.stop();
}

TEST_F(SystemAudioPulseTest, AStreamTheApplicationOpensLaterIsHeardFromItsStart) {
    // Players that ask for no latency, the second at a voice rate: between the two streams
    // nobody holds the sink to short blocks, and it renders the second one seconds ahead
    // as soon as it starts (seen: all of a 16 kHz stream's first 2 s).
    auto first = std::make_unique<ChildProcess>(
        paplayArguments(makeTone(scratch.path(), 440), "speakers", "org.example.Tone", "Tone", std::nullopt));
    std::this_thread::sleep_for(1500ms);
    tap.start("org.example.Tone");
    // Discards the audio from the first stream.
    capture(500ms);
    first.reset();
    // Covers the gap after the first stream is gone.
    capture(1000ms);
    // A two-second 1 kHz tone at 16 kHz, with no latency asked for.
    ChildProcess second(paplayArguments(makeTone(scratch.path(), 1000, 2, 16000), "speakers", "org.example.Tone",
                                        "Tone", std::nullopt));
    auto heard = capture(3500ms);
    tap.stop();

    // 4800 samples at 48 kHz are 100 ms.
    constexpr std::size_t window = 4800;  // 100 ms
    int windowsWithTone = 0;
    // Windows do not overlap, and a partial window at the end is dropped.
    for (std::size_t start = 0; start + window <= heard.size(); start += window) {
        if (tonePowerDb(std::span(heard.data() + start, window), 48000, 1000) > -30) ++windowsWithTone;
    }
    // 18 of the 20 windows in the 2 s tone must hold 1 kHz above −30 dB, so at most 200 ms may be
    // lost.
    EXPECT_GE(windowsWithTone, 18) << "of the 2 s tone, in 100 ms windows";
    EXPECT_TRUE(errors.empty());
    EXPECT_FALSE(ourStreamsExist()) << "stopping leaves no stream";
}

TEST_F(SystemAudioPulseTest, AnApplicationWithNoStreamOpenIsCapturedFromItsNextOne) {
    // The application has no stream yet, but the tap still starts and runs.
    tap.start("org.example.Between");
    EXPECT_TRUE(tap.isRunning());
    // Nothing can be heard before the application plays.
    EXPECT_TRUE(capture(300ms).empty());
    ChildProcess player(paplayArguments(makeTone(scratch.path(), 440), "speakers", "org.example.Between", "Between"));
    // Picked up through the server's events: within a few half-seconds it flows in full.
    bool flowing = false;
    // Up to eight tries of 500 ms; more than 20000 of a half-second's 24000 samples counts as
    // flowing.
    for (int i = 0; i < 8 && !flowing; ++i) flowing = capture(500ms).size() > 20000u;
    EXPECT_TRUE(flowing);
    EXPECT_TRUE(errors.empty());
    tap.stop();
    EXPECT_FALSE(ourStreamsExist()) << "stopping leaves no stream";
}

// All the server's audio, then one application whose only stream has already ended.
class SystemAudioServerLoss : public ::testing::TestWithParam<bool> {};

TEST_P(SystemAudioServerLoss, KillingTheSoundServerMidCaptureReachesOnError) {
    // true: one application whose stream is already gone; false: all of the server's audio.
    bool oneApplication = GetParam();
    // A private server, so killing it leaves the desktop's alone.
    PrivateSoundServer server;
    ScopedLogCapture logs;
    ManualMainQueue mainQueue;
    SharedPulseConnection soundServer;
    PulseAudioPlaybackStreams streams{soundServer};
    SystemAudioProcessDiscovery discovery{streams};
    PulseAudioSystemAudioCaptureFactory devices{soundServer};
    SwrPcmConverterFactory converters;
    SystemAudioTap tap{{mainQueue, devices, converters, discovery}};
    std::vector<std::string> errors;
    tap.onError = [&](const Error& error) { errors.push_back(error.what()); };
    {
        // PULSE_SERVER points at the private server only inside this block, where the tap starts.
        auto serverInUse = server.use();
        if (oneApplication) {
            ChildProcess player(
                paplayArguments(makeTone(server.folder(), 440, 2), "first", "org.example.Short", "Short"));
            std::this_thread::sleep_for(1000ms);
            tap.start("org.example.Short");
            // The player is killed right after the tap starts, so its stream ends under the tap.
            player.kill(SIGKILL);
            std::this_thread::sleep_for(500ms);
            mainQueue.runUntilIdle();
            EXPECT_TRUE(errors.empty()) << "the application ending its stream is no error";
        } else {
            tap.start(std::nullopt);
        }
    }

    server.kill();
    // Waits up to 100 × 20 ms, two seconds, for the error.
    for (int i = 0; i < 100 && errors.empty(); ++i) {
        mainQueue.runUntilIdle();
        std::this_thread::sleep_for(20ms);
    }
    // Exactly one error with this text, and the tap must no longer run.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "The sound server stopped.");
    EXPECT_FALSE(tap.isRunning());
}

INSTANTIATE_TEST_SUITE_P(AllOrOneApplication, SystemAudioServerLoss, ::testing::Bool());

TEST(SystemAudioDefaultOutput, AllSystemAudioFollowsTheDefaultSinkAlsoWhenItsOutputIsRemoved) {
    PrivateSoundServer server;
    ScopedLogCapture logs;
    ManualMainQueue mainQueue;
    SharedPulseConnection soundServer;
    PulseAudioPlaybackStreams streams{soundServer};
    SystemAudioProcessDiscovery discovery{streams};
    PulseAudioSystemAudioCaptureFactory devices{soundServer};
    SwrPcmConverterFactory converters;
    SystemAudioTap tap{{mainQueue, devices, converters, discovery}};
    std::mutex mutex;
    std::vector<std::int16_t> captured;
    tap.onPCM16Data = [&](std::span<const std::byte> bytes) {
        std::lock_guard lock(mutex);
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            captured.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[i]) |
                                                         (static_cast<std::uint16_t>(bytes[i + 1]) << 8)));
        }
    };
    std::vector<std::string> errors;
    tap.onError = [&](const Error& error) { errors.push_back(error.what()); };
    // Held for the whole test, so every later client, pactl included, reaches the private server.
    auto serverInUse = server.use();
    tap.start(std::nullopt);

    // The tap started while "first" was the default; the player below plays into "second", so its
    // tone is heard only if the tap follows the new default.
    ASSERT_EQ(server.pactl("set-default-sink second"), "ok");
    ChildProcess player(paplayArguments(makeTone(server.folder(), 440), "second", "org.example.Tone", "Tone"));
    std::this_thread::sleep_for(2500ms);
    {
        std::lock_guard lock(mutex);
        captured.clear();
    }
    // Pumps about one second (100 × 10 ms).
    for (int i = 0; i < 100; ++i) {
        mainQueue.runUntilIdle();
        std::this_thread::sleep_for(10ms);
    }
    {
        std::lock_guard lock(mutex);
        // More than half a second of 48 kHz samples.
        ASSERT_GT(captured.size(), 24000u);
        EXPECT_GT(tonePowerDb(captured, 48000, 440), -30) << "the new default output is heard";
    }
    EXPECT_TRUE(errors.empty());

    player.kill(SIGTERM);
    // Finds the index of the module behind the "second" null sink; unloading it removes the
    // current default output.
    auto module = commandOutput("PULSE_SERVER=unix:" + server.socket().string() +
                                " pactl list modules short | grep 'sink_name=second' | cut -f1");
    ASSERT_FALSE(module.empty());
    ASSERT_EQ(server.pactl("unload-module " + module), "ok");
    // The server moves our stream to the output that is the default now; capture goes on.
    ChildProcess next(paplayArguments(makeTone(server.folder(), 1000), "first", "org.example.Next", "Next"));
    std::this_thread::sleep_for(2500ms);
    {
        std::lock_guard lock(mutex);
        captured.clear();
    }
    for (int i = 0; i < 100; ++i) {
        mainQueue.runUntilIdle();
        std::this_thread::sleep_for(10ms);
    }
    std::lock_guard lock(mutex);
    ASSERT_GT(captured.size(), 24000u);
    // The 1 kHz tone through "first" is heard only if capture went on after the move.
    EXPECT_GT(tonePowerDb(captured, 48000, 1000), -30) << "the remaining output is heard";
    EXPECT_TRUE(errors.empty());
    // Losing the sink must not stop the tap.
    EXPECT_TRUE(tap.isRunning());
}

}  // namespace
