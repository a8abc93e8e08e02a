#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "LiveAudio/BacklogTrim.h"
#include "LiveAudio/SampleFIFO.h"
#include "Runtime/CallbackSlot.h"
#include "Runtime/ScheduledWork.h"
#include "Runtime/SerialQueue.h"

namespace tandrel {

// Mixes the microphone and system audio into one 48000 Hz stream: every 20 ms a tick
// on the mixer's queue takes 960 samples of each (zero-padded), weighs each by 0.75,
// adds them and emits the 960 results. The first four ticks wait for both sources;
// from the fifth one source is enough. A source whose clock runs ahead of the ticks is
// trimmed back (BacklogTrim), so the added latency stays bounded without dropping
// audio. All state lives on the queue; appends from any thread only hand their data
// to it.
class PCM16LiveMixer {
public:
    static constexpr std::size_t samplesPerChunk = 960;
    static constexpr Duration tickInterval = std::chrono::milliseconds(20);
    static constexpr int startupGateTicks = 5;
    static constexpr float sourceWeight = 0.75f;

    explicit PCM16LiveMixer(SerialQueue& queue);
    ~PCM16LiveMixer();
    PCM16LiveMixer(const PCM16LiveMixer&) = delete;
    PCM16LiveMixer& operator=(const PCM16LiveMixer&) = delete;

    // Each mixed chunk, 1920 bytes, on the mixer's queue.
    CallbackSlot<void(std::span<const std::byte>)> onPCM16Data;

    // Both wait for the queue, so no tick sees a half-reset state.
    void start();
    void stop();

    void appendMicrophone(std::span<const std::byte> data);
    void appendSystemAudio(std::span<const std::byte> data);

    // One tick; on the queue.
    void emitChunk();

    // 0.75 a + 0.75 b, rounded half away from zero, clamped to 16 bits.
    static std::int16_t mix(std::int16_t a, std::int16_t b);

private:
    struct State {
        SampleFIFO microphone;
        SampleFIFO systemAudio;
        BacklogTrim microphoneTrim;
        BacklogTrim systemAudioTrim;
        bool hasMicrophone = false;
        bool hasSystemAudio = false;
        int startupTicks = 0;
    };

    void reset();
    // The next chunk of one source: 960 samples, squeezed from a few more while trimmed.
    const std::vector<std::int16_t>& takeChunk(SampleFIFO& fifo, BacklogTrim& trim, std::vector<std::int16_t>& into);

    SerialQueue& queue_;
    ScheduledWork timer_;
    // Shared with the work handed to the queue, which may outlive a tick's mixer.
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::vector<std::byte> chunk_;
    std::vector<std::int16_t> microphoneChunk_;
    std::vector<std::int16_t> systemAudioChunk_;
};

}  // namespace tandrel
