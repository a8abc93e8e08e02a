/*
 * Turns the indicator state and the recorder's levels into animated frames of the pill. The
 * constructor takes the current mode and levels as finished animations, then subscribes: a level
 * change restarts each bar's ease from the height it shows now, a mode change restarts the blend
 * from its current value, and a visibility change only ticks. frame() evaluates every animation at
 * the main queue's current time, so it depends only on stored start points and the clock. tick()
 * compares that frame with the last one drawn and bumps frameNumber only when the two would look
 * different.
 */
#include "UI/RecordingIndicatorViewModel.h"

#include <algorithm>
#include <cmath>

#include "UI/Easing.h"
#include "UI/RecordingIndicatorLook.h"

namespace tandrel {

namespace Look = RecordingIndicatorLook;

namespace {

// True when the two values are less than `step` apart, so changes too small to show do not count.
bool near(double a, double b, double step) { return std::abs(a - b) < step; }

bool near(const Rgba& a, const Rgba& b) {
    // Colours match when every channel, alpha included, is less than half of a 1/255 step apart.
    constexpr double colourStep = 0.5 / 255;
    return near(a.red, b.red, colourStep) && near(a.green, b.green, colourStep) && near(a.blue, b.blue, colourStep) &&
           near(a.alpha, b.alpha, colourStep);
}

// The blend's end for a mode: 0 for recording, 1 for transcribing, the range modeBlend returns.
double blendTarget(RecordingIndicatorMode mode) { return mode == RecordingIndicatorMode::transcribing ? 1.0 : 0.0; }
}  // namespace

RecordingIndicatorViewModel::RecordingIndicatorViewModel(LevelBandSource& levels, RecordingIndicatorState& state,
                                                         MainQueue& mainQueue)
    : levels_(levels), state_(state), mainQueue_(mainQueue) {
    // With from equal to to, modeBlend returns the target whatever the elapsed time, so
    // construction starts no animation.
    blendFrom_ = blendTo_ = blendTarget(state.mode.get());
    blendStart_ = mainQueue.now();
    // Each bar starts with from equal to to at its level's height, so it stands still until the
    // levels change.
    auto initial = levels.smoothedLevels();
    for (std::size_t i = 0; i < initial.size(); ++i) {
        double height = Look::barHeight(i, initial);
        bars_.push_back({height, height, blendStart_});
    }
    levelSubscription_ = levels.subscribe([this] { levelsChanged(); });
    modeSubscription_ = state.mode.subscribe([this](RecordingIndicatorMode mode) {
        // Restarts from the value shown now rather than the old target, so a mode change
        // mid-animation turns back without a jump: at blend 0.5, switching back to recording eases
        // from 0.5 to 0.
        blendFrom_ = modeBlend();
        blendTo_ = blendTarget(mode);
        blendStart_ = mainQueue_.now();
        // Ticks at once, so the view sees the change even between display frames.
        tick();
    });
    visibilitySubscription_ = state.isVisible.subscribe([this](bool) { tick(); });
}

// Seconds on the main queue's clock; frame() uses it as the wave's clock.
double RecordingIndicatorViewModel::now() const { return toSeconds(mainQueue_.now().time_since_epoch()); }

double RecordingIndicatorViewModel::modeBlend() const {
    // Progress is elapsed time over 0.18 s: 0.09 s after the change it is 0.5 before easing.
    double progress = toSeconds(mainQueue_.now() - blendStart_) / modeAnimationSeconds;
    return blendFrom_ + (blendTo_ - blendFrom_) * eased(Easing::easeInOut, progress);
}

double RecordingIndicatorViewModel::barHeightNow(const BarAnimation& bar) const {
    // The same scheme as the mode blend over 0.08 s: a bar easing from 4 to 18 is at progress 0.5
    // after 0.04 s.
    double progress = toSeconds(mainQueue_.now() - bar.start) / barAnimationSeconds;
    return bar.from + (bar.to - bar.from) * eased(Easing::easeOut, progress);
}

void RecordingIndicatorViewModel::levelsChanged() {
    auto levels = levels_.smoothedLevels();
    auto start = mainQueue_.now();
    std::vector<BarAnimation> next;
    // Rebuilds the whole list from the new levels: each bar eases on from the height it shows now,
    // bars beyond the new count are dropped, and all bars share one start time.
    for (std::size_t i = 0; i < levels.size(); ++i) {
        double target = Look::barHeight(i, levels);
        // A new bar grows from the smallest height.
        double current = i < bars_.size() ? barHeightNow(bars_[i]) : Look::minBarHeight;
        next.push_back({current, target, start});
    }
    bars_ = std::move(next);
    tick();
}

bool RecordingIndicatorFrame::looksLike(const RecordingIndicatorFrame& other) const {
    constexpr double opacityStep = 0.5 / 255;
    constexpr double pixel = 0.1;       // a tenth of a pixel: antialiasing shows no difference
    constexpr double scaleStep = 1e-4;  // of a pill some 100 pixels wide
    // Frames with different bar counts never look alike.
    if (isVisible != other.isVisible || barHeights.size() != other.barHeights.size()) return false;
    for (std::size_t i = 0; i < barHeights.size(); ++i) {
        if (!near(barHeights[i], other.barHeights[i], pixel)) return false;
    }
    // The wave's clock counts only while either frame shows the wave. A settled recording frame
    // therefore matches the next one even though time moves on.
    bool waveShows = waveOpacity > 0 || other.waveOpacity > 0;
    return near(accent, other.accent) && near(backgroundGradient[0], other.backgroundGradient[0]) &&
           near(backgroundGradient[1], other.backgroundGradient[1]) &&
           near(glowOpacity, other.glowOpacity, opacityStep) && near(barsOpacity, other.barsOpacity, opacityStep) &&
           near(barsScale, other.barsScale, scaleStep) && near(waveOpacity, other.waveOpacity, opacityStep) &&
           near(waveScale, other.waveScale, scaleStep) && (!waveShows || waveTime == other.waveTime);
}

void RecordingIndicatorViewModel::tick() {
    auto next = frame();
    // The first tick always draws, because drawn_ is still empty. Comparing with the frame last
    // drawn, not the last one computed, lets slow drifts add up until they cross a threshold.
    if (drawn_ && drawn_->looksLike(next)) return;
    drawn_ = std::move(next);
    // Assigning the incremented value publishes it, and that asks the view to redraw.
    frameNumber = frameNumber.get() + 1;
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
    // Glow is a straight mix of both modes' glow at the same peak.
    frame.glowOpacity =
        Look::glowOpacity(Mode::recording, peak) * (1 - blend) + Look::glowOpacity(Mode::transcribing, peak) * blend;
    for (const auto& bar : bars_) frame.barHeights.push_back(barHeightNow(bar));
    // Bars and wave cross-fade: at blend 0.25 the bars have opacity 0.75 and scale 0.99, and the
    // wave has opacity 0.25 and scale 0.97.
    frame.barsOpacity = 1 - blend;
    frame.barsScale = 0.96 + 0.04 * (1 - blend);
    frame.waveOpacity = blend;
    frame.waveScale = 0.96 + 0.04 * blend;
    frame.waveTime = now();
    return frame;
}

}  // namespace tandrel
