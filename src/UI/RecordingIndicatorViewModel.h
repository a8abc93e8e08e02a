#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "Runtime/MainQueue.h"
#include "Runtime/Published.h"
#include "UI/Geometry.h"
#include "UI/LevelBandSource.h"
#include "UI/RecordingIndicatorState.h"

namespace tandrel {

// One frame of the pill as the view draws it.
struct RecordingIndicatorFrame {
    bool isVisible = false;
    Rgba accent;
    std::array<Rgba, 2> backgroundGradient;
    double glowOpacity = 0;
    // The level bars and the wave cross-fade (and scale from 0.96) when the mode changes.
    std::vector<double> barHeights;
    double barsOpacity = 1, barsScale = 1;
    double waveOpacity = 0, waveScale = 0.96;
    double waveTime = 0;  // seconds, the wave's clock

    // Whether drawing `other` would change no pixel: values closer than a pixel's or a
    // colour step's worth, and the wave's clock only while the wave shows.
    bool looksLike(const RecordingIndicatorFrame& other) const;
};

// The pill's animated values over the indicator state and the recorder's levels:
// a mode change blends colours and content over 0.18 s (ease-in-out); each bar eases
// to a new level over 0.08 s (ease-out). Values are functions of the main queue's
// time; `tick()` (every display frame while shown) asks the view to redraw what changed.
class RecordingIndicatorViewModel {
public:
    static constexpr double modeAnimationSeconds = 0.18;
    static constexpr double barAnimationSeconds = 0.08;

    RecordingIndicatorViewModel(LevelBandSource& levels, RecordingIndicatorState& state, MainQueue& mainQueue);
    RecordingIndicatorViewModel(const RecordingIndicatorViewModel&) = delete;
    RecordingIndicatorViewModel& operator=(const RecordingIndicatorViewModel&) = delete;

    RecordingIndicatorFrame frame() const;
    bool isContentVisible() const { return state_.isVisible.get(); }
    // Every display frame while shown, and at every change: asks the view to redraw
    // when the frame looks different from the one it drew last (recording silence
    // draws nothing).
    void tick();

    // Bumped when the view has to redraw.
    Published<std::uint64_t> frameNumber{0};

private:
    struct BarAnimation {
        double from = 0, to = 0;
        MonotonicTime start{};
    };
    double now() const;
    double modeBlend() const;  // 0 recording ... 1 transcribing
    double barHeightNow(const BarAnimation& bar) const;
    void levelsChanged();

    LevelBandSource& levels_;
    RecordingIndicatorState& state_;
    MainQueue& mainQueue_;
    double blendFrom_ = 0, blendTo_ = 0;
    MonotonicTime blendStart_{};
    std::vector<BarAnimation> bars_;
    std::optional<RecordingIndicatorFrame> drawn_;
    Subscription levelSubscription_, modeSubscription_, visibilitySubscription_;
};

}  // namespace tandrel
