/*
 * Runs the full live capture controller against the real sound server, with the microphone and one
 * application's output mixed. Two paplay children play 440 Hz into "micfeed" and 1 kHz into
 * "speakers". The controller is built from the PulseAudio device catalogue, engine factory,
 * playback-stream discovery and system-audio capture. Its PCM16 output over ten seconds is then
 * checked for length and for both tones.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <optional>

#include "Audio/AudioDeviceManager.h"
#include "Linux/FFmpeg/SwrPcmConverter.h"
#include "Linux/Posix/PrivateTemporaryDirectory.h"
#include "Linux/PulseAudio/PulseAudioCaptureEngine.h"
#include "Linux/PulseAudio/PulseAudioDeviceCatalog.h"
#include "Linux/PulseAudio/PulseAudioPlaybackStreams.h"
#include "Linux/PulseAudio/PulseAudioSystemAudioCapture.h"
#include "LiveAudio/LiveAudioCaptureController.h"
#include "LiveAudioTestSupport.h"
#include "Runtime/ThreadSerialQueue.h"
#include "Settings/SettingsManager.h"
#include "doubles/App/FakeLoginItem.h"
#include "doubles/Logging/ScopedLogCapture.h"
#include "doubles/Runtime/ManualMainQueue.h"
#include "doubles/Settings/FakeUserDefaults.h"
#include "support/ScratchFolder.h"

using namespace tandrel;
using namespace tandrel::platform;
using namespace tandrel::testing;
using namespace std::chrono_literals;

namespace {

TEST(LiveCaptureMix, TheMicrophoneAndOneApplicationMixedInRealTime) {
    ScratchFolder folder;
    // 440 Hz goes to "micfeed", used as the microphone, and 1 kHz goes to "speakers" as the
    // application Music, so each source has its own frequency.
    ChildProcess voice(paplayArguments(makeTone(folder.path(), 440), "micfeed", "org.example.Voice", "Voice"));
    ChildProcess music(paplayArguments(makeTone(folder.path(), 1000), "speakers", "org.example.Music", "Music"));
    // Gives both players time to start and their streams time to appear before capture begins.
    std::this_thread::sleep_for(2500ms);

    ScopedLogCapture logs;
    ManualMainQueue mainQueue;
    FakeUserDefaults userDefaults;
    FakeLoginItem loginItem;
    SettingsManager settings{userDefaults, loginItem};
    SharedPulseConnection soundServer;
    PulseAudioDeviceCatalog catalog{soundServer};
    AudioDeviceManager devices{catalog, mainQueue};
    PulseAudioEngineFactory engines{soundServer};
    SwrPcmConverterFactory converters;
    PrivateTemporaryDirectory files{folder / "Tandrel"};
    PulseAudioPlaybackStreams streams{soundServer};
    SystemAudioProcessDiscovery discovery{streams};
    PulseAudioSystemAudioCaptureFactory systemAudio{soundServer};
    ThreadSerialQueue mixerQueue{"com.orvanta.Tandrel.live-audio-mixer"};
    LiveAudioCaptureController controller{
        {{mainQueue, engines, converters, devices, settings, files, SystemClock::instance()},
         {mainQueue, systemAudio, converters, discovery},
         mixerQueue}};
    std::mutex mutex;
    std::vector<std::int16_t> output;
    std::optional<std::chrono::steady_clock::time_point> firstChunk;
    // The mutex guards output and firstChunk between this callback and the final checks.
    controller.onPCM16Data = [&](std::span<const std::byte> bytes) {
        std::lock_guard lock(mutex);
        // Ten seconds from the first chunk: the wait for the sources to deliver at
        // the start is measured by the benchmark.
        auto now = std::chrono::steady_clock::now();
        if (!firstChunk) firstChunk = now;
        // Drops chunks after ten seconds from the first, so output should hold about 480000
        // samples at 48 kHz whatever the start-up delay was.
        if (now - *firstChunk >= 10s) return;
        // Bytes are decoded in little-endian pairs; an odd trailing byte is ignored.
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            output.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[i]) |
                                                       (static_cast<std::uint16_t>(bytes[i + 1]) << 8)));
        }
    };
    std::vector<std::string> errors;
    controller.onError = [&](const Error& error) { errors.push_back(error.what()); };

    controller.start({LiveAudioMode::microphoneAndSystemAudio, "org.example.Music", "Music"});
    auto started = std::chrono::steady_clock::now();
    // Eleven seconds leave a second's margin after the ten-second window closes.
    while (std::chrono::steady_clock::now() - started < 11s) {
        mainQueue.runUntilIdle();
        std::this_thread::sleep_for(10ms);
    }
    controller.stop();

    std::lock_guard lock(mutex);
    EXPECT_TRUE(errors.empty());
    // 480000 ± 4800 samples means ten seconds within 100 ms.
    EXPECT_NEAR(static_cast<double>(output.size()), 480000.0, 4800.0);
    ASSERT_GT(output.size(), 240000u);
    // Measures only the middle half, away from the start and end transitions.
    std::span<const std::int16_t> middle(output.data() + output.size() / 4, output.size() / 2);
    // Each source must reach −35 dBFS in the mix.
    EXPECT_GT(tonePowerDb(middle, 48000, 440), -35) << "the microphone's tone";
    EXPECT_GT(tonePowerDb(middle, 48000, 1000), -35) << "the application's tone";
}

}  // namespace
