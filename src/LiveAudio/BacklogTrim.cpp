/*
 * Computes per-tick sample counts that slowly drain a source's backlog, and resamples a chunk to a
 * new length by linear interpolation.
 */
#include "LiveAudio/BacklogTrim.h"

#include <algorithm>
#include <cmath>

namespace tandrel {

std::size_t BacklogTrim::samplesToTake(std::size_t chunk, std::size_t unread) {
    // Falls back to plain `chunk` whenever fewer than chunk + extra_ samples are waiting.
    std::size_t take = unread >= chunk + extra_ ? chunk + extra_ : chunk;
    lowest_ = std::min(lowest_, unread > take ? unread - take : 0);
    if (++ticks_ == windowTicks) {
        // Spread what stood above the target over the next window.
        extra_ = lowest_ > target ? std::min((lowest_ - target) / windowTicks + 1, maximumExtra) : 0;
        lowest_ = std::numeric_limits<std::size_t>::max();
        ticks_ = 0;
    }
    return take;
}

void BacklogTrim::reset() { *this = BacklogTrim(); }

void BacklogTrim::squeeze(std::span<const std::int16_t> samples, std::vector<std::int16_t>& into, std::size_t count) {
    into.resize(count);
    if (count == 0) return;
    // Equal sizes, or fewer than two samples on either side, are copied and padded with zeros.
    if (samples.size() == count || samples.size() < 2 || count < 2) {
        for (std::size_t i = 0; i < count; ++i) into[i] = i < samples.size() ? samples[i] : 0;
        return;
    }
    // The step maps the last output index onto the last input, so both end samples are kept.
    const double step = static_cast<double>(samples.size() - 1) / static_cast<double>(count - 1);
    for (std::size_t i = 0; i < count; ++i) {
        double position = static_cast<double>(i) * step;
        auto left = std::min(static_cast<std::size_t>(position), samples.size() - 2);
        double fraction = position - static_cast<double>(left);
        double value = samples[left] + (samples[left + 1] - samples[left]) * fraction;
        into[i] = static_cast<std::int16_t>(std::clamp(std::lround(value), -32768L, 32767L));
    }
}

}  // namespace tandrel
