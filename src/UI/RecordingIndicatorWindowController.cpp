/*
 * Owns the indicator's state, view model, window and a 16 ms repeating timer. show() makes a
 * transparent window on the main screen and starts the timer. Each timer frame advances the
 * current alpha fade and ticks the view model. hide() marks the pill invisible and fades it out;
 * the fade's completion orders the window out, stops the timer and releases the window.
 */
#include "UI/RecordingIndicatorWindowController.h"

#include "UI/RecordingIndicatorLook.h"

namespace tandrel {

RecordingIndicatorWindowController::RecordingIndicatorWindowController(LevelBandSource& audioLevels,
                                                                       RecordingIndicatorDisplay& display,
                                                                       MainQueue& mainQueue)
    : mainQueue_(mainQueue),
      display_(display),
      viewModel_(audioLevels, indicatorState_, mainQueue),
      frames_(mainQueue) {}

RecordingIndicatorWindowController::~RecordingIndicatorWindowController() {
    frames_.stop();
    if (window_) window_->orderOut();
}

void RecordingIndicatorWindowController::show() {
    // While a window exists, even one fading out, show does nothing.
    if (window_) return;
    auto screen = display_.mainScreenFrame();
    // With no screen, or no window made, nothing starts and hasWindow stays false.
    if (!screen) return;
    window_ = display_.makeWindow(RecordingIndicatorLook::windowFrame(*screen), viewModel_);
    if (!window_) return;
    // Fades start from alpha_, so it is reset before startFade.
    alpha_ = 0;
    window_->setAlpha(0);
    indicatorState_.isVisible = true;
    isHiding_ = false;
    window_->orderFront();
    frames_.start(frameInterval(), [this] { frame(); });
    startFade(1.0, fadeInSeconds, Easing::easeOut, nullptr);
}

void RecordingIndicatorWindowController::hide() {
    if (!window_ || isHiding_) return;
    isHiding_ = true;
    indicatorState_.isVisible = false;
    // The completion orders out the same window it faded.
    RecordingIndicatorWindow* fading = window_.get();
    startFade(0.0, fadeOutSeconds, Easing::easeIn, [this, fading] {
        fading->orderOut();
        frames_.stop();
        window_.reset();
        isHiding_ = false;
    });
}

void RecordingIndicatorWindowController::setMode(RecordingIndicatorMode mode) {
    // Posted with lifetime_, so the change is dropped if the controller no longer exists when it
    // runs.
    mainQueue_.post(lifetime_, [this, mode] { indicatorState_.mode = mode; });
}

void RecordingIndicatorWindowController::startFade(double to, double seconds, Easing curve,
                                                   std::function<void()> completion) {
    fade_ = Fade{alpha_, to, seconds, curve, mainQueue_.now(), std::move(completion)};
}

void RecordingIndicatorWindowController::frame() {
    if (fade_) {
        // A 0.16 s fade-in is at progress 0.5 after 0.08 s.
        double progress = toSeconds(mainQueue_.now() - fade_->start) / fade_->seconds;
        alpha_ = fade_->from + (fade_->to - fade_->from) * eased(fade_->curve, progress);
        if (window_) window_->setAlpha(alpha_);
        if (progress >= 1.0) {
            // The completion is moved out and fade_ cleared before the call, because it lives
            // inside fade_.
            auto completion = std::move(fade_->completion);
            fade_.reset();
            if (completion) completion();
        }
    }
    // The completion may have released the window, so the tick is skipped then.
    if (window_) viewModel_.tick();
}

}  // namespace tandrel
