#include "UI/RecordingIndicatorViewModel.h"

#include <algorithm>

#include "UI/Easing.h"
#include "UI/RecordingIndicatorLook.h"

namespace tandrel {

namespace Look = RecordingIndicatorLook;

namespace {
double blendTarget(RecordingIndicatorMode mode) { return mode == RecordingIndicatorMode::transcribing ? 1.0 : 0.0; }
}  // namespace

RecordingIndicatorViewModel::RecordingIndicatorViewModel(LevelBandSource& levels, RecordingIndicatorState& state,
                                                         MainQueue& mainQueue)
    : levels_(levels), state_(state), mainQueue_(mainQueue) {
    blendFrom_ = blendTo_ = blendTarget(state.mode.get());
    blendStart_ = mainQueue.now();
    auto initial = levels.smoothedLevels();
    for (std::size_t i = 0; i < initial.size(); ++i) {
        double height = Look::barHeight(i, initial);
        bars_.push_back({height, height, blendStart_});
    }
    levelSubscription_ = levels.subscribe([this] { levelsChanged(); });
    modeSubscription_ = state.mode.subscribe([this](RecordingIndicatorMode mode) {
        blendFrom_ = modeBlend();
        blendTo_ = blendTarget(mode);
        blendStart_ = mainQueue_.now();
        tick();
    });
    visibilitySubscription_ = state.isVisible.subscribe([this](bool) { tick(); });
}

double RecordingIndicatorViewModel::now() const { return toSeconds(mainQueue_.now().time_since_epoch()); }

double RecordingIndicatorViewModel::modeBlend() const {
    double progress = toSeconds(mainQueue_.now() - blendStart_) / modeAnimationSeconds;
    return blendFrom_ + (blendTo_ - blendFrom_) * eased(Easing::easeInOut, progress);
}

double RecordingIndicatorViewModel::barHeightNow(const BarAnimation& bar) const {
    double progress = toSeconds(mainQueue_.now() - bar.start) / barAnimationSeconds;
    return bar.from + (bar.to - bar.from) * eased(Easing::easeOut, progress);
}

void RecordingIndicatorViewModel::levelsChanged() {
    auto levels = levels_.smoothedLevels();
    auto start = mainQueue_.now();
    std::vector<BarAnimation> next;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        double target = Look::barHeight(i, levels);
        // A new bar grows from the smallest height.
        double current = i < bars_.size() ? barHeightNow(bars_[i]) : Look::minBarHeight;
        next.push_back({current, target, start});
    }
    bars_ = std::move(next);
    tick();
}

RecordingIndicatorFrame RecordingIndicatorViewModel::frame() const {
    RecordingIndicatorFrame frame;
    frame.isVisible = state_.isVisible.get();
    double blend = modeBlend();
    using Mode = RecordingIndicatorMode;
    frame.accent = mix(Look::accentColor(Mode::recording), Look::accentColor(Mode::transcribing), blend);
    auto from = Look::backgroundGradient(Mode::recording), to = Look::backgroundGradient(Mode::transcribing);
    frame.backgroundGradient = {mix(from[0], to[0], blend), mix(from[1], to[1], blend)};
    float peak = levels_.smoothedPeak();
    frame.glowOpacity =
        Look::glowOpacity(Mode::recording, peak) * (1 - blend) + Look::glowOpacity(Mode::transcribing, peak) * blend;
    for (const auto& bar : bars_) frame.barHeights.push_back(barHeightNow(bar));
    frame.barsOpacity = 1 - blend;
    frame.barsScale = 0.96 + 0.04 * (1 - blend);
    frame.waveOpacity = blend;
    frame.waveScale = 0.96 + 0.04 * blend;
    frame.waveTime = now();
    return frame;
}

}  // namespace tandrel
