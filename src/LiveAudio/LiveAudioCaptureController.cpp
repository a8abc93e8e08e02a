/*
 * Wires the microphone recorder, system audio tap and mixer into the timeline according to the
 * configured mode. start brings the timeline up before any source and stops it again if a source
 * throws; reconfigure swaps only the sources, keeping the timeline running. stopSources clears the
 * data callbacks before stopping the sources, and the destructor ends lifetime_ before stop so
 * guarded error callbacks no longer reach this object.
 */
#include "LiveAudio/LiveAudioCaptureController.h"

namespace tandrel {

namespace {

bool usesMicrophone(LiveAudioMode mode) { return mode != LiveAudioMode::systemAudio; }
bool usesSystemAudio(LiveAudioMode mode) { return mode != LiveAudioMode::microphone; }

}  // namespace

LiveAudioCaptureController::LiveAudioCaptureController(Platform platform)
    : microphoneRecorder_(sampleRate, platform.microphone),
      systemAudioTap_(platform.systemAudio),
      mixer_(platform.mixerQueue),
      timeline_(platform.mixerQueue, platform.microphone.clock) {
    // Errors arrive on the main thread; the audio callbacks end with stop(), which the
    // destructor runs.
    microphoneRecorder_.onError = lifetime_.guard([this](const Error& error) { onError(error); });
    microphoneRecorder_.onRecordingComplete = [](const std::filesystem::path&) {};
    systemAudioTap_.onError = lifetime_.guard([this](const Error& error) { onError(error); });
    // Every path ends here: the timeline's output is what the controller publishes.
    timeline_.onPCM16Data = [this](std::span<const std::byte> data) { onPCM16Data(data); };
}

LiveAudioCaptureController::~LiveAudioCaptureController() {
    lifetime_.end();
    stop();
}

void LiveAudioCaptureController::start(const LiveAudioConfiguration& configuration,
                                       const std::optional<InputDeviceChoice>& microphone) {
    // A start while running is ignored and keeps the first configuration.
    if (isRunning_) return;
    timeline_.start();
    try {
        startSources(configuration, microphone);
    } catch (...) {
        timeline_.stop();
        throw;
    }
    currentConfiguration_ = configuration;
    isRunning_ = true;
}

void LiveAudioCaptureController::startSources(const LiveAudioConfiguration& configuration,
                                              const std::optional<InputDeviceChoice>& microphone) {
    if (configuration.mode == LiveAudioMode::microphoneAndSystemAudio) {
        // Once started the mixer emits on every tick, so a pause in its output is its
        // queue held up, never a silent source.
        mixer_.onPCM16Data = [this](std::span<const std::byte> data) { timeline_.passContinuous(data); };
        mixer_.start();
        // Both sources feed the mixer, which alone passes data on to the timeline.
        microphoneRecorder_.onPCM16Data = [this](std::span<const std::byte> data) { mixer_.appendMicrophone(data); };
        systemAudioTap_.onPCM16Data = [this](std::span<const std::byte> data) { mixer_.appendSystemAudio(data); };
    } else {
        // Without the mixer, microphone data goes through passContinuous and system audio through
        // plain pass.
        microphoneRecorder_.onPCM16Data = [this](std::span<const std::byte> data) { timeline_.passContinuous(data); };
        systemAudioTap_.onPCM16Data = [this](std::span<const std::byte> data) { timeline_.pass(data); };
    }
    try {
        if (usesMicrophone(configuration.mode)) {
            if (microphone) {
                microphoneRecorder_.startRecording(false, false, *microphone);
            } else {
                microphoneRecorder_.startRecording(false, false);
            }
        }
        if (usesSystemAudio(configuration.mode)) systemAudioTap_.start(configuration.systemAudioBundleIdentifier);
    } catch (...) {
        // A failing system audio start also stops the microphone that already started.
        stopSources();
        throw;
    }
}

void LiveAudioCaptureController::stop() {
    stopSources();
    timeline_.stop();
    currentConfiguration_.reset();
    isRunning_ = false;
}

void LiveAudioCaptureController::stopSources() {
    // Cleared first so no chunk reaches the mixer or timeline while the sources wind down.
    microphoneRecorder_.onPCM16Data.clear();
    systemAudioTap_.onPCM16Data.clear();
    if (microphoneRecorder_.isRecording()) microphoneRecorder_.stopRecording();
    systemAudioTap_.stop();
    mixer_.stop();
    timeline_.sourcesStopped();
}

void LiveAudioCaptureController::reconfigure(const LiveAudioConfiguration& configuration) {
    // With nothing running, reconfigure is a plain start with the recorder choosing its device.
    if (!isRunning_ || !currentConfiguration_) return start(configuration);
    if (configuration == *currentConfiguration_) return;
    // Kept so the old sources can be restored if the new ones throw; currentConfiguration_ changes
    // only on success.
    LiveAudioConfiguration previous = *currentConfiguration_;
    stopSources();
    try {
        // No device choice is passed, so the recorder picks its device again on each switch.
        startSources(configuration, std::nullopt);
        currentConfiguration_ = configuration;
        return;
    } catch (const std::exception& changeError) {
        try {
            startSources(previous, std::nullopt);
        } catch (const std::exception& recoveryError) {
            // Both failed: everything stops, the timeline included, and both messages are
            // reported.
            stop();
            throw LiveAudioCaptureError::reconfigurationAndRecoveryFailed(changeError.what(), recoveryError.what());
        }
        // Recovery worked: the new configuration's error is rethrown with the old sources running.
        throw;
    }
}

}  // namespace tandrel
