#pragma once

#include <functional>
#include <memory>

#include "Runtime/MainQueue.h"
#include "Runtime/OwnerLifetime.h"
#include "Runtime/RepeatingTimer.h"
#include "UI/Easing.h"
#include "UI/LevelBandSource.h"
#include "UI/RecordingIndicatorState.h"
#include "UI/RecordingIndicatorViewModel.h"
#include "UI/RecordingIndicatorWindow.h"

namespace tandrel {

// The floating pill near the bottom-right corner of the main screen: level bars while
// a dictation records, a wave while its last words are recognised. Shown, then
// fading out and released; main thread only, except setMode (posts).
class RecordingIndicatorWindowController {
public:
    static constexpr double fadeInSeconds = 0.16;
    static constexpr double fadeOutSeconds = 0.15;
    static Duration frameInterval() { return milliseconds(16); }

    RecordingIndicatorWindowController(LevelBandSource& audioLevels, RecordingIndicatorDisplay& display,
                                       MainQueue& mainQueue);
    RecordingIndicatorWindowController(const RecordingIndicatorWindowController&) = delete;
    RecordingIndicatorWindowController& operator=(const RecordingIndicatorWindowController&) = delete;
    ~RecordingIndicatorWindowController();

    void show();
    void hide();
    void setMode(RecordingIndicatorMode mode);

    RecordingIndicatorState& indicatorState() { return indicatorState_; }
    RecordingIndicatorViewModel& viewModel() { return viewModel_; }
    bool hasWindow() const { return window_ != nullptr; }
    bool isHiding() const { return isHiding_; }
    double windowAlpha() const { return alpha_; }

private:
    struct Fade {
        double from = 0, to = 0, seconds = 0;
        Easing curve = Easing::linear;
        MonotonicTime start{};
        std::function<void()> completion;
    };
    void startFade(double to, double seconds, Easing curve, std::function<void()> completion);
    void frame();

    MainQueue& mainQueue_;
    RecordingIndicatorDisplay& display_;
    RecordingIndicatorState indicatorState_;
    RecordingIndicatorViewModel viewModel_;
    std::unique_ptr<RecordingIndicatorWindow> window_;
    bool isHiding_ = false;
    double alpha_ = 0;
    std::optional<Fade> fade_;
    RepeatingTimer frames_;
    OwnerLifetime lifetime_;  // posted work checks that we still exist
};

}  // namespace tandrel
