/*
 * Waits for the sound server to answer again, then calls a callback once on the main queue.
 * whenAvailable starts a repeating probe on the watch's own queue. Each probe that gets an
 * answering connection posts answered with the number of its wait, and answered ignores the
 * numbers of waits that have since been replaced or cancelled.
 */
#include "Linux/PulseAudio/PulseAudioServerWatch.h"

namespace tandrel::platform {

PulseAudioServerWatch::PulseAudioServerWatch(SharedPulseConnection& server, MainQueue& mainQueue, Duration interval)
    : server_(server), mainQueue_(mainQueue), interval_(interval) {}

PulseAudioServerWatch::~PulseAudioServerWatch() {
    lifetime_.end();
    probing_.cancel();
}

void PulseAudioServerWatch::whenAvailable(std::function<void()> available) {
    probing_.cancel();
    // Each wait gets a new number, and answers carrying an older number are dropped by answered.
    const auto wait = ++wait_;
    available_ = std::move(available);
    probing_ = queue_.scheduleRepeating(interval_, [this, wait, watch = lifetime_.watch()] {
        int status = 0;
        if (!server_.answeringConnection(status)) return;
        mainQueue_.post(watch, [this, wait] { answered(wait); });
    });
}

void PulseAudioServerWatch::answered(std::uint64_t wait) {
    if (wait != wait_ || !available_) return;
    probing_.cancel();
    logger.info("The sound server answers again");
    // The callback is cleared before it runs, so it can call whenAvailable again without having
    // its new callback wiped.
    std::exchange(available_, nullptr)();
}

void PulseAudioServerWatch::cancel() {
    probing_.cancel();
    // Raising the number makes answers already posted for the cancelled wait do nothing.
    ++wait_;
    available_ = nullptr;
}

}  // namespace tandrel::platform
