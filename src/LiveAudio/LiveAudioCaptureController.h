#pragma once

#include <memory>
#include <optional>
#include <span>

#include "Audio/AudioRecorder.h"
#include "Audio/InputDeviceChoice.h"
#include "LiveAudio/LiveAudioCaptureError.h"
#include "LiveAudio/LiveAudioConfiguration.h"
#include "LiveAudio/LiveAudioTimeline.h"
#include "LiveAudio/PCM16LiveMixer.h"
#include "LiveAudio/SystemAudioTap.h"
#include "Runtime/CallbackSlot.h"
#include "Runtime/Error.h"
#include "Runtime/OwnerLifetime.h"
#include "Runtime/SerialQueue.h"

namespace tandrel {

// The one audio source of live transcription: the microphone, system audio, or both
// mixed, delivered as mono PCM16 at 48000 Hz. From start to stop the output keeps the
// clock's timeline (LiveAudioTimeline): time in which no source delivered, also while
// the source is switched, is filled with silence. start, stop and reconfigure run on
// the main thread.
class LiveAudioCaptureController {
public:
    struct Platform {
        // The microphone is an AudioRecorder of its own at 48000 Hz.
        AudioRecorder::Platform microphone;
        SystemAudioTap::Platform systemAudio;
        // The mixer's and the timeline's ticks and state
        // ("com.orvanta.Tandrel.live-audio-mixer"); the timeline reads the
        // microphone's clock.
        SerialQueue& mixerQueue;
    };

    static constexpr double sampleRate = 48000;

    explicit LiveAudioCaptureController(Platform platform);
    ~LiveAudioCaptureController();
    LiveAudioCaptureController(const LiveAudioCaptureController&) = delete;
    LiveAudioCaptureController& operator=(const LiveAudioCaptureController&) = delete;

    // The output: on the microphone's capture thread (microphone), the sound server's
    // thread (system audio) or the mixer's queue (both, and silence filling a gap), one
    // call at a time. Must not block.
    CallbackSlot<void(std::span<const std::byte>)> onPCM16Data;
    // A source that failed after it started (microphone gone, sound server gone, the
    // monitored output removed); main thread. The controller keeps its configuration:
    // the owner decides whether to stop.
    CallbackSlot<void(const Error&)> onError;

    // Starts the configured sources, the microphone before system audio. Does nothing
    // while running. Throws the failing source's error, with everything stopped. The
    // microphone records `microphone` when given (looked up beforehand, off the main
    // thread), so that the start asks the device catalogue nothing; else the recorder
    // chooses its device now.
    void start(const LiveAudioConfiguration& configuration,
               const std::optional<InputDeviceChoice>& microphone = std::nullopt);
    // Stops everything; safe when nothing runs.
    void stop();
    // Switches to another configuration (or starts it when nothing runs), keeping the
    // timeline. When the new one fails and the old one is restored, throws the new
    // one's error; when neither starts, throws LiveAudioCaptureError and is idle.
    void reconfigure(const LiveAudioConfiguration& configuration);

    bool isRunning() const { return isRunning_; }
    const std::optional<LiveAudioConfiguration>& currentConfiguration() const { return currentConfiguration_; }

    AudioRecorder& microphoneRecorder() { return microphoneRecorder_; }
    SystemAudioTap& systemAudioTap() { return systemAudioTap_; }
    PCM16LiveMixer& mixer() { return mixer_; }

private:
    void startSources(const LiveAudioConfiguration& configuration, const std::optional<InputDeviceChoice>& microphone);
    void stopSources();

    AudioRecorder microphoneRecorder_;
    SystemAudioTap systemAudioTap_;
    PCM16LiveMixer mixer_;
    LiveAudioTimeline timeline_;
    bool isRunning_ = false;
    std::optional<LiveAudioConfiguration> currentConfiguration_;
    OwnerLifetime lifetime_;  // watched by the sources' error callbacks
};

}  // namespace tandrel
