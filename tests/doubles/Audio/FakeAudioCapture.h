#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Platform/AudioCapture.h"

namespace tandrel::testing {

// Capture engines whose buffers the test delivers by hand, from any thread. Removing
// the tap does not wait for a delivery in progress, so whatever keeps buffers out of
// a stopped recorder must be the recorder's own doing.
class FakeAudioCaptureEngineFactory final : public AudioCaptureEngineFactory {
public:
    // What the engines made from now on will do.
    struct Behaviour {
        bool makeFails = false;
        int makeFailureStatus = 0;  // the server's code when making fails
        bool hasInputUnit = true;
        int setCurrentDeviceStatus = 0;
        std::optional<AudioStreamFormat> inputFormat = AudioStreamFormat{.sampleRate = 48000, .channelCount = 1};
        std::optional<AudioCaptureFailure> startFailure;
    };

    // One engine as the test sees it; outlives the engine.
    struct EngineState {
        std::mutex mutex;
        std::shared_ptr<const AudioCaptureEngine::TapBlock> tap;
        AudioCaptureEngine::FailureHandler failureHandler;
        std::optional<AudioDeviceID> currentDevice;
        std::size_t tapBufferSize = 0;
        bool tapInstalled = false;
        bool started = false;
        bool stopped = false;
        bool destroyed = false;
    };

    std::unique_ptr<AudioCaptureEngine> makeEngine(int& status) override;

    Behaviour behaviour;

    // Hands the buffer to the newest engine's tap if it is installed and started;
    // returns whether it was delivered.
    bool deliver(const AudioPCMBuffer& buffer);
    // Reports a failure from the newest engine as its capture thread would.
    void fail(const AudioCaptureFailure& failure);

    std::shared_ptr<EngineState> newestEngine() const;
    int engineCount() const;
    // Engines made and not yet destroyed.
    int liveEngineCount() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<EngineState>> engines_;
};

// A buffer of `frames` frames in `format`, every channel filled by sample(frameIndex).
template <class Generator>
AudioPCMBuffer makeBuffer(AudioStreamFormat format, std::size_t frames, Generator sample) {
    AudioPCMBuffer buffer(format, frames);
    buffer.setFrameLength(frames);
    for (int c = 0; c < format.channelCount; ++c) {
        auto channel = buffer.channel(c);
        for (std::size_t i = 0; i < frames; ++i) channel[i] = sample(i);
    }
    return buffer;
}

}  // namespace tandrel::testing
