#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "Runtime/CallbackSlot.h"
#include "Runtime/Clock.h"
#include "Runtime/ScheduledWork.h"
#include "Runtime/SerialQueue.h"

namespace tandrel {

// Keeps the live output on the clock's timeline: passes each chunk on as it comes, and
// on a 20 ms tick fills with silence the time for which no source delivered (an
// application that plays nothing or has no stream open, a source being switched). A
// gap counts only once nothing arrived for `gapAfter`, longer than any source's own
// buffering, and is filled up to `headroom` behind the clock, so a source that resumes
// is never held back behind silence. Phrases thus end when the speaker pauses, and a
// recording lasts as long as the capture ran. Audio is never dropped.
//
// A source that delivers on its own clock for as long as it runs (a microphone stream,
// the mixer's ticks) is never silent, only late: once it has delivered, a pause in its deliveries is a
// loaded machine, and silence filled in there would land in the middle of the speech
// that arrives after it. Its gaps are filled only until its first chunk and again
// once the sources stop.
class LiveAudioTimeline {
public:
    static constexpr double sampleRate = 48000;
    static constexpr Duration tickInterval = std::chrono::milliseconds(20);
    static constexpr Duration gapAfter = std::chrono::milliseconds(200);
    static constexpr Duration headroom = std::chrono::milliseconds(100);

    LiveAudioTimeline(SerialQueue& queue, const Clock& clock);
    ~LiveAudioTimeline();
    LiveAudioTimeline(const LiveAudioTimeline&) = delete;
    LiveAudioTimeline& operator=(const LiveAudioTimeline&) = delete;

    // Every chunk, passed on or filled in, one call at a time; must not block.
    CallbackSlot<void(std::span<const std::byte>)> onPCM16Data;

    // The timeline begins now; both wait for the queue. Main thread.
    void start();
    void stop();

    // From any source's thread.
    void pass(std::span<const std::byte> data);
    // From the thread of a source that delivers continuously while it runs.
    void passContinuous(std::span<const std::byte> data);
    // The sources stopped (or are being switched): gaps are filled again. After the
    // last chunk of the continuous source.
    void sourcesStopped();
    // One tick; on the queue.
    void tick();

private:
    std::size_t samplesIn(Duration duration) const;

    SerialQueue& queue_;
    const Clock& clock_;
    ScheduledWork timer_;
    std::vector<std::byte> silence_;

    std::mutex mutex_;  // the timeline and the delivery: sources and ticks take turns
    bool running_ = false;
    MonotonicTime began_{};
    MonotonicTime lastArrival_{};
    std::uint64_t delivered_ = 0;  // samples since `began_`
    bool continuousSourceDelivers_ = false;
};

}  // namespace tandrel
