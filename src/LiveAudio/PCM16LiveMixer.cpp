/*
 * Implements the two-source mixer. Appends copy their bytes into per-source FIFOs on the queue.
 * The repeating tick checks which sources have delivered, pulls one chunk from each, mixes sample
 * by sample and emits little-endian bytes.
 */
#include "LiveAudio/PCM16LiveMixer.h"

#include <algorithm>
#include <cmath>

namespace tandrel {

// chunk_ holds 960 samples as 1920 bytes and is reused by every tick.
PCM16LiveMixer::PCM16LiveMixer(SerialQueue& queue) : queue_(queue) { chunk_.resize(samplesPerChunk * 2); }

PCM16LiveMixer::~PCM16LiveMixer() { stop(); }

void PCM16LiveMixer::start() {
    queue_.sync([this] {
        reset();
        timer_.cancel();
        // Any earlier timer is cancelled first, so a repeated start never runs two ticks per
        // interval.
        timer_ = queue_.scheduleRepeating(tickInterval, [this] { emitChunk(); });
    });
}

void PCM16LiveMixer::stop() {
    queue_.sync([this] {
        timer_.cancel();
        timer_ = {};
        reset();
    });
}

void PCM16LiveMixer::reset() {
    state_->microphone.clear();
    state_->systemAudio.clear();
    state_->microphoneTrim.reset();
    state_->systemAudioTrim.reset();
    state_->hasMicrophone = false;
    state_->hasSystemAudio = false;
    state_->startupTicks = 0;
}

void PCM16LiveMixer::appendMicrophone(std::span<const std::byte> data) {
    // The work holds state_ by shared pointer rather than this, so an append still queued keeps
    // its State alive.
    queue_.async([state = state_, bytes = std::vector<std::byte>(data.begin(), data.end())] {
        state->microphone.append(bytes);
        state->hasMicrophone = true;
    });
}

void PCM16LiveMixer::appendSystemAudio(std::span<const std::byte> data) {
    queue_.async([state = state_, bytes = std::vector<std::byte>(data.begin(), data.end())] {
        state->systemAudio.append(bytes);
        state->hasSystemAudio = true;
    });
}

std::int16_t PCM16LiveMixer::mix(std::int16_t a, std::int16_t b) {
    float sum = static_cast<float>(a) * sourceWeight + static_cast<float>(b) * sourceWeight;
    // E.g. a = b = 1 gives 1.5, which rounds to 2; a = b = 30000 gives 45000, which clamps to
    // 32767.
    float rounded = std::round(sum);  // halves away from zero
    return static_cast<std::int16_t>(std::clamp(rounded, -32768.0f, 32767.0f));
}

const std::vector<std::int16_t>& PCM16LiveMixer::takeChunk(SampleFIFO& fifo, BacklogTrim& trim,
                                                           std::vector<std::int16_t>& into) {
    auto count = trim.samplesToTake(samplesPerChunk, fifo.unreadCount());
    into = fifo.take(count);
    // When the trim asks for a count other than 960, the taken samples are squeezed into a chunk
    // of samplesPerChunk, which the mix loop indexes.
    if (count != samplesPerChunk) {
        auto taken = std::move(into);
        BacklogTrim::squeeze(taken, into, samplesPerChunk);
    }
    return into;
}

void PCM16LiveMixer::emitChunk() {
    State& state = *state_;
    ++state.startupTicks;
    bool both = state.hasMicrophone && state.hasSystemAudio;
    bool either = state.hasMicrophone || state.hasSystemAudio;
    // On ticks 1 to 4 a chunk goes out only once both sources have delivered; from tick 5 on one
    // source is enough; with neither, nothing goes out.
    if (!both && !(state.startupTicks >= startupGateTicks && either)) return;

    const auto& microphone = takeChunk(state.microphone, state.microphoneTrim, microphoneChunk_);
    const auto& systemAudio = takeChunk(state.systemAudio, state.systemAudioTrim, systemAudioChunk_);
    for (std::size_t i = 0; i < samplesPerChunk; ++i) {
        auto sample = static_cast<std::uint16_t>(mix(microphone[i], systemAudio[i]));
        chunk_[2 * i] = static_cast<std::byte>(sample & 0xff);
        chunk_[2 * i + 1] = static_cast<std::byte>(sample >> 8);
    }
    onPCM16Data(std::span<const std::byte>(chunk_));
}

}  // namespace tandrel
