#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Audio/AudioDeviceManager.h"
#include "Audio/InputDeviceChoice.h"
#include "Audio/LevelMeter.h"
#include "Audio/WAVWriter.h"
#include "Logging/Logger.h"
#include "Platform/AudioCapture.h"
#include "Platform/AudioFormatConverter.h"
#include "Platform/TemporaryFiles.h"
#include "Runtime/CallbackSlot.h"
#include "Runtime/Clock.h"
#include "Runtime/Error.h"
#include "Runtime/MainQueue.h"
#include "Runtime/OwnerLifetime.h"
#include "Runtime/Published.h"
#include "Runtime/RepeatingTimer.h"
#include "Runtime/TaskRunner.h"
#include "Settings/SettingsManager.h"

namespace tandrel {

// The microphone recorder: captures the chosen input, converts it to mono PCM16 at a
// fixed rate, optionally keeps WAV chunk files (rolled over at the maximum duration
// in tap-to-toggle mode), hands the PCM16 to its owner and measures the levels the
// indicator draws. Main thread only, apart from the callbacks noted below.
class AudioRecorder {
public:
    struct Platform {
        MainQueue& mainQueue;
        AudioCaptureEngineFactory& engines;
        AudioFormatConverterFactory& converters;
        AudioDeviceManager& devices;
        SettingsManager& settings;
        TemporaryFiles& temporaryFiles;
        const Clock& clock;
        // Where lookUpDevice and every rollover ask the sound server which device to
        // record, off the main thread; none: on the main thread.
        TaskRunner* deviceLookups = nullptr;
    };

    static constexpr std::size_t tapBufferSize = 4096;
    // Chunk files: "recording_", a UUID and ".wav".
    static std::string chunkFileName(std::string_view uuid);
    static bool isChunkFileName(std::string_view name);
    static constexpr Duration smoothingInterval = std::chrono::milliseconds(16);

    AudioRecorder(double targetSampleRate, Platform platform);
    ~AudioRecorder();
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;

    bool isRecording() const { return engine_ != nullptr; }
    // Chooses the device a start records, on deviceLookups, and hands it to `chosen` on
    // the main queue (never after the recorder is gone): the one the settings name,
    // "System Default" as the server's default input at this moment. What hears the
    // recording is so told the device before its audio comes, and a default changed in
    // between does not make it another.
    void lookUpDevice(std::function<void(const InputDeviceChoice&)> chosen);
    // The device the current (or last) recording records.
    const std::string& recordedDevice() const { return recordedInput_.uid; }
    // Throws the error of the step that failed; the recorder is then idle again with
    // no chunk file left behind. Does nothing while recording.
    void startRecording(bool tapToggleMode, bool captureToFile, const InputDeviceChoice& input);
    // The same with a device it chooses now, asking the server on this thread.
    void startRecording(bool tapToggleMode, bool captureToFile);
    void stopRecording();
    void setTapToggleMode(bool enabled);

    bool isTapToggleMode() const { return isTapToggleMode_; }
    // True only while a rollover stops and restarts: read it inside onRecordingComplete.
    bool isAutomaticRollover() const { return isAutomaticRollover_; }
    double maxRecordingDuration() const { return maxRecordingDuration_; }
    const AudioStreamFormat& targetFormat() const { return targetFormat_; }
    const std::optional<std::filesystem::path>& outputFileURL() const { return outputFileURL_; }

    // Mono little-endian 16-bit samples at the target rate, never empty; called on the
    // capture thread and may be replaced from the main thread at any time.
    CallbackSlot<void(std::span<const std::byte>)> onPCM16Data;
    // A finished chunk file; on the main thread, inside stopRecording or the rollover.
    CallbackSlot<void(const std::filesystem::path&)> onRecordingComplete;
    // An error after the start; on the main thread.
    CallbackSlot<void(const Error&)> onError;
    // A rollover records another device than the chunk before: the one chosen as "System
    // Default" went away. On the main thread, before the new device's audio comes.
    CallbackSlot<void()> onDeviceReplaced;

    // The level meter's output, assigned on the main thread only.
    Published<std::vector<float>> audioLevels{LevelMeter::zeros()};
    Published<std::vector<float>> smoothedLevels{LevelMeter::zeros()};
    Published<float> peakLevel{0.0f};
    Published<float> smoothedPeak{0.0f};

    // Exposed for the timers and tests; the capture engine calls processBuffer.
    void processBuffer(const AudioPCMBuffer& buffer);
    void handleMaxDurationReached();
    void updateSmoothedLevels();

private:
    // Runs `ask` on deviceLookups and hands its answer to `chosen` on the main queue.
    void lookUp(std::function<InputDeviceChoice()> ask, std::function<void(const InputDeviceChoice&)> chosen);
    // Finishes the chunk and starts the next at once, recording `input`.
    void rollOver(const InputDeviceChoice& input);
    // Returns whether the chunk was finished (or there was none) without error.
    bool stopCapture();
    // Stops the capture, drops its chunk file and releases everything of the recording.
    void abandonCapture(AudioCaptureEngine* engine, bool tapInstalled);
    void handleCaptureFailure(std::uint64_t generation, const AudioCaptureFailure& failure);
    void releaseCapture();
    void removeChunkFile();
    void resetLevels();
    void startSmoothingTimer();
    void stopSmoothingTimer();
    void updateAudioLevels(const AudioPCMBuffer& buffer);
    // Keeps the capture thread out of processBuffer from now on, waiting for a buffer
    // in progress to finish.
    void lockOutCapture();

    Platform platform_;
    std::unique_ptr<AudioCaptureEngine> engine_;
    InputDeviceChoice recordedInput_;
    std::unique_ptr<AudioFormatConverter> converter_;
    std::unique_ptr<WAVWriter> wavWriter_;
    std::optional<std::filesystem::path> outputFileURL_;
    AudioStreamFormat targetFormat_;
    Logger logger{LogCategory::audio};
    ScheduledWork maxDurationTimer_;
    bool isTapToggleMode_ = false;
    bool isAutomaticRollover_ = false;
    double maxRecordingDuration_ = SettingsDefault::maxRecordingDuration;
    RepeatingTimer smoothingTimer_;
    LevelMeter levelMeter_;

    // Guards everything processBuffer touches against the main thread's start and stop.
    std::mutex processingMutex_;
    bool acceptsBuffers_ = false;
    std::vector<std::int16_t> outputSamples_;
    std::vector<std::byte> outputBytes_;

    std::uint64_t generation_ = 0;  // which recording a capture failure belongs to
    OwnerLifetime lifetime_;        // watched by queued work
};

}  // namespace tandrel
