/*
 * Computes the icon's pulse opacity as a triangle wave of elapsed time. While it runs, a timer
 * samples that wave each frame, rounds it to the step and publishes only changes; stop resets it
 * to full opacity.
 */
#include "App/PulseAnimation.h"

#include <cmath>

namespace tandrel {

double PulseAnimation::opacityAt(double elapsed) {
    // Negative time counts as 0. For example, 0.75 s gives phase 1.5 and progress 0.5, which is
    // opacity 0.75.
    double phase = std::fmod(std::max(elapsed, 0.0), 2 * halfPeriod) / halfPeriod;  // 0..2
    double progress = phase <= 1.0 ? phase : 2.0 - phase;                           // auto-reverse
    return fromOpacity + (toOpacity - fromOpacity) * progress;
}

void PulseAnimation::start() {
    startedAt_ = mainQueue_.now();
    opacity = fromOpacity;
    timer_.start(frameInterval(), [this] {
        double next = std::round(opacityAt(toSeconds(mainQueue_.now() - startedAt_)) / opacityStep) * opacityStep;
        if (next != opacity.get()) opacity = next;
    });
}

void PulseAnimation::stop() {
    timer_.stop();
    if (opacity.get() != fromOpacity) opacity = fromOpacity;
}

}  // namespace tandrel
