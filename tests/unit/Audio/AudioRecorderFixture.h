#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "Audio/AudioDeviceManager.h"
#include "Audio/AudioRecorder.h"
#include "Settings/SettingsManager.h"
#include "doubles/App/FakeLoginItem.h"
#include "doubles/Audio/FakeAudioCapture.h"
#include "doubles/Audio/FakeAudioDeviceCatalog.h"
#include "doubles/Audio/FakeAudioFormatConverter.h"
#include "doubles/Audio/InMemoryTemporaryFiles.h"
#include "doubles/Logging/ScopedLogCapture.h"
#include "doubles/Runtime/ManualMainQueue.h"
#include "doubles/Runtime/ManualTaskRunner.h"
#include "doubles/Settings/FakeUserDefaults.h"

namespace tandrel::testing {

// A recorder on fakes of every platform part: buffers are delivered by hand, time is
// virtual, the sound server answers device lookups when the test says so and chunk
// files live in memory.
struct AudioRecorderHarness {
    explicit AudioRecorderHarness(double targetRate = 16000)
        : recorder(targetRate, {mainQueue, engines, converters, devices, settings, files, clock, &deviceLookups}) {
        recorder.onPCM16Data = [this](std::span<const std::byte> bytes) {
            std::lock_guard lock(pcmMutex);
            pcm.insert(pcm.end(), bytes.begin(), bytes.end());
            ++pcmDeliveries;
        };
        recorder.onRecordingComplete = [this](const std::filesystem::path& path) {
            completed.push_back(path);
            completedDuringRollover.push_back(recorder.isAutomaticRollover());
        };
        recorder.onError = [this](const Error& error) { errors.push_back(error.what()); };
        recorder.onDeviceReplaced = [this] { ++devicesReplaced; };
    }

    // The lookups asked so far are answered, and the answers taken on the main queue.
    void answerDeviceLookups() {
        deviceLookups.runAll();
        mainQueue.runUntilIdle();
    }

    // The device a start records, as the recorder looks it up.
    InputDeviceChoice chooseDevice() {
        std::optional<InputDeviceChoice> chosen;
        recorder.lookUpDevice([&](const InputDeviceChoice& input) { chosen = input; });
        answerDeviceLookups();
        return chosen.value();
    }

    static AudioStreamFormat mono48k() { return {48000, 1}; }

    // 4800 frames (0.1 s) of a ramp at 48 kHz, distinct per call.
    AudioPCMBuffer nextBuffer(std::size_t frames = 4800) {
        float base = static_cast<float>(bufferCounter++ % 100) / 200.0f;
        return makeBuffer(mono48k(), frames,
                          [base](std::size_t i) { return base + static_cast<float>(i % 10) / 1000.0f; });
    }

    std::vector<std::byte> receivedPCM() {
        std::lock_guard lock(pcmMutex);
        return pcm;
    }

    static std::uint32_t u32At(const std::vector<std::byte>& bytes, std::size_t offset) {
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = (value << 8) | static_cast<std::uint8_t>(bytes[offset + static_cast<std::size_t>(i)]);
        return value;
    }

    ScopedLogCapture logs;
    VirtualClock clock;
    ManualMainQueue mainQueue{clock};
    FakeUserDefaults userDefaults;
    FakeLoginItem loginItem;
    SettingsManager settings{userDefaults, loginItem};
    FakeAudioDeviceCatalog catalog;
    AudioDeviceManager devices{catalog, mainQueue};
    FakeAudioCaptureEngineFactory engines;
    FakeAudioFormatConverterFactory converters;
    InMemoryTemporaryFiles files;
    ManualTaskRunner deviceLookups;
    AudioRecorder recorder;

    std::mutex pcmMutex;
    std::vector<std::byte> pcm;
    int pcmDeliveries = 0;
    std::vector<std::filesystem::path> completed;
    std::vector<bool> completedDuringRollover;
    std::vector<std::string> errors;
    int devicesReplaced = 0;
    int bufferCounter = 0;
};

class AudioRecorderFixture : public ::testing::Test, public AudioRecorderHarness {
protected:
    explicit AudioRecorderFixture(double targetRate = 16000) : AudioRecorderHarness(targetRate) {}
};

}  // namespace tandrel::testing
