/*
 * Passes each source chunk on under a mutex while counting its samples. On a repeating queue timer
 * it fills with zeros the samples the clock calls for but no source delivered. start and stop run
 * on the queue, so the timer and counters change between ticks, never during one.
 */
#include "LiveAudio/LiveAudioTimeline.h"

#include <algorithm>

namespace tandrel {

namespace {

// 960 samples are one 20 ms tick at 48000 Hz; silence_ holds exactly that many samples as zero
// bytes.
constexpr std::size_t samplesPerTick = 960;

}  // namespace

LiveAudioTimeline::LiveAudioTimeline(SerialQueue& queue, const Clock& clock) : queue_(queue), clock_(clock) {
    silence_.resize(samplesPerTick * 2);
}

LiveAudioTimeline::~LiveAudioTimeline() { stop(); }

std::size_t LiveAudioTimeline::samplesIn(Duration duration) const {
    return static_cast<std::size_t>(std::chrono::duration<double>(duration).count() * sampleRate);
}

void LiveAudioTimeline::start() {
    queue_.sync([this] {
        {
            std::lock_guard lock(mutex_);
            running_ = true;
            began_ = clock_.monotonicNow();
            lastArrival_ = began_;
            delivered_ = 0;
            continuousSourceDelivers_ = false;
        }
        timer_.cancel();
        timer_ = queue_.scheduleRepeating(tickInterval, [this] { tick(); });
    });
}

void LiveAudioTimeline::stop() {
    queue_.sync([this] {
        timer_.cancel();
        timer_ = {};
        std::lock_guard lock(mutex_);
        running_ = false;
    });
}

void LiveAudioTimeline::pass(std::span<const std::byte> data) {
    std::lock_guard lock(mutex_);
    if (running_) {
        delivered_ += data.size() / 2;
        lastArrival_ = clock_.monotonicNow();
    }
    // Called while holding the mutex, so source chunks and filled silence never interleave.
    onPCM16Data(data);
}

void LiveAudioTimeline::passContinuous(std::span<const std::byte> data) {
    {
        std::lock_guard lock(mutex_);
        continuousSourceDelivers_ = true;
    }
    pass(data);
}

void LiveAudioTimeline::sourcesStopped() {
    std::lock_guard lock(mutex_);
    continuousSourceDelivers_ = false;
}

void LiveAudioTimeline::tick() {
    std::lock_guard lock(mutex_);
    if (!running_ || continuousSourceDelivers_) return;
    auto now = clock_.monotonicNow();
    if (now - lastArrival_ < gapAfter) return;
    auto elapsed = samplesIn(now - began_);
    auto kept = samplesIn(headroom);
    if (elapsed < kept || delivered_ + kept >= elapsed) return;
    // E.g. 1 s after began_ with 30000 samples delivered: elapsed is 48000 and kept is 4800, so
    // 13200 samples of silence go out as thirteen chunks of 960 and one of 720.
    for (auto missing = elapsed - kept - delivered_; missing > 0;) {
        auto count = std::min<std::uint64_t>(missing, samplesPerTick);
        onPCM16Data(std::span<const std::byte>(silence_.data(), count * 2));
        delivered_ += count;
        missing -= count;
    }
}

}  // namespace tandrel
