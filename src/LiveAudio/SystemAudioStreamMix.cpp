/*
 * Sums per-stream sample runs into 32-bit pending totals. written_ records how far each stream has
 * written into pending_. emitReady clamps and emits the prefix that every stream has reached, or
 * the part the leader has passed by more than maximumLead, then shifts all positions back by that
 * amount.
 */
#include "LiveAudio/SystemAudioStreamMix.h"

#include <algorithm>

namespace tandrel {

void SystemAudioStreamMix::append(std::uint32_t stream, std::span<const std::int16_t> samples, const Emit& emit) {
    // A new stream starts at position 0, the oldest pending sample, so its first samples add onto
    // what is already pending.
    auto [entry, added] = written_.try_emplace(stream, 0);
    std::size_t& position = entry->second;
    if (pending_.size() < position + samples.size()) pending_.resize(position + samples.size(), 0);
    for (std::size_t i = 0; i < samples.size(); ++i) pending_[position + i] += samples[i];
    position += samples.size();
    emitReady(emit);
}

void SystemAudioStreamMix::remove(std::uint32_t stream, const Emit& emit) {
    if (written_.erase(stream) == 0) return;
    if (written_.empty()) {
        // What the others were still waiting for has all been written now.
        written_.emplace(stream, pending_.size());
        emitReady(emit);
        written_.clear();
        return;
    }
    emitReady(emit);
}

void SystemAudioStreamMix::reset() {
    pending_.clear();
    written_.clear();
}

void SystemAudioStreamMix::emitReady(const Emit& emit) {
    if (written_.empty()) return;
    std::size_t slowest = pending_.size();
    std::size_t fastest = 0;
    for (auto& [stream, position] : written_) {
        slowest = std::min(slowest, position);
        fastest = std::max(fastest, position);
    }
    // A stream that lags too far (paused, or late to start) is skipped ahead: silence.
    std::size_t ready = fastest > maximumLead ? std::max(slowest, fastest - maximumLead) : slowest;
    if (ready == 0) return;
    output_.resize(ready);
    for (std::size_t i = 0; i < ready; ++i) {
        output_[i] = static_cast<std::int16_t>(std::clamp<std::int32_t>(pending_[i], -32768, 32767));
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(ready));
    for (auto& [stream, position] : written_) position = position > ready ? position - ready : 0;
    emit(output_);
}

}  // namespace tandrel
