/*
 * Shared helpers for the live-audio tests: a builder for playback-stream records, a little-endian
 * PCM16 decoder, and a harness that connects every platform dependency of the system-audio tap and
 * the microphone recorder to fakes. tapPlatform() and microphonePlatform() hand out the harness's
 * own members, so anything built from them is used within the harness's lifetime.
 */
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "Audio/AudioDeviceManager.h"
#include "LiveAudio/LiveAudioCaptureController.h"
#include "LiveAudio/SystemAudioProcessDiscovery.h"
#include "Settings/SettingsManager.h"
#include "doubles/App/FakeLoginItem.h"
#include "doubles/Audio/FakeAudioCapture.h"
#include "doubles/Audio/FakeAudioDeviceCatalog.h"
#include "doubles/Audio/FakeAudioFormatConverter.h"
#include "doubles/Audio/InMemoryTemporaryFiles.h"
#include "doubles/LiveAudio/FakePlaybackStreamDirectory.h"
#include "doubles/LiveAudio/FakeSystemAudioCapture.h"
#include "doubles/Logging/ScopedLogCapture.h"
#include "doubles/Runtime/ManualMainQueue.h"
#include "doubles/Runtime/ManualSerialQueue.h"
#include "doubles/Runtime/VirtualClock.h"
#include "doubles/Settings/FakeUserDefaults.h"

namespace tandrel::testing {

inline PlaybackStream playbackStream(std::uint32_t objectID, std::string applicationID, std::string name,
                                     bool isPlaying = true) {
    // The pid is derived as 1000 + objectID, so object 7 gets pid 1007. Every stream built here
    // has the same process binary and is marked not own.
    return {.objectID = objectID,
            .pid = static_cast<std::int32_t>(1000 + objectID),
            .applicationID = std::move(applicationID),
            .processBinary = "player",
            .applicationName = std::move(name),
            .isPlaying = isPlaying,
            .isOwn = false};
}

inline std::vector<std::int16_t> samplesOf(std::span<const std::byte> bytes) {
    std::vector<std::int16_t> samples;
    // Each pair of bytes is read low byte first, so 0x34, 0x12 gives 0x1234; an odd trailing byte
    // is dropped.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        samples.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[i]) |
                                                    (static_cast<std::uint16_t>(bytes[i + 1]) << 8)));
    }
    return samples;
}

// The platform of the live sources, all of it fakes: microphone buffers and system
// audio are delivered by hand, the mixer's queue is run by hand, time is virtual.
struct LiveAudioPlatformHarness {
    LiveAudioPlatformHarness() {
        // Two playing streams, objects 7 and 9; the concurrency test delivers system audio as
        // object 7.
        streams.streams = std::vector<PlaybackStream>{playbackStream(7, "org.example.Player", "Player"),
                                                      playbackStream(9, "org.example.Radio", "Radio")};
    }

    SystemAudioTap::Platform tapPlatform() { return {mainQueue, systemAudio, converters, discovery}; }
    AudioRecorder::Platform microphonePlatform() {
        return {mainQueue, engines, converters, devices, settings, files, clock};
    }

    // `value` in every frame: the fake converters pass it through as round(value * 32767).
    static AudioPCMBuffer buffer(float value, std::size_t frames = 480, int channels = 2) {
        // 48000 Hz with a default of 480 frames makes 10 ms per buffer, in two channels unless
        // told otherwise.
        return makeBuffer(AudioStreamFormat{.sampleRate = 48000, .channelCount = channels}, frames,
                          [value](std::size_t) { return value; });
    }

    ScopedLogCapture logs;
    VirtualClock clock;
    // Members are built in declaration order: the main queue after the clock it reads, settings
    // after its defaults and login item, the device manager after the catalog and main queue, and
    // discovery after the stream directory.
    ManualMainQueue mainQueue{clock};
    ManualSerialQueue mixerQueue;
    FakeUserDefaults userDefaults;
    FakeLoginItem loginItem;
    SettingsManager settings{userDefaults, loginItem};
    FakeAudioDeviceCatalog catalog;
    AudioDeviceManager devices{catalog, mainQueue};
    FakeAudioCaptureEngineFactory engines;
    FakeAudioFormatConverterFactory converters;
    InMemoryTemporaryFiles files;
    FakePlaybackStreamDirectory streams;
    SystemAudioProcessDiscovery discovery{streams};
    FakeSystemAudioCaptureFactory systemAudio;
};

}  // namespace tandrel::testing
