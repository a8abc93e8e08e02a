#pragma once

#include "Runtime/MainQueue.h"
#include "Runtime/Published.h"
#include "Runtime/RepeatingTimer.h"

namespace tandrel {

// The status icon's pulse: opacity from 1.0 down to 0.5 over 0.5 s and back,
// linearly, without end. Frames are computed on the main queue for the view to draw;
// the opacity moves in steps of 0.05, finer than the eye tells apart on a tray icon,
// and is published only when it changes, so the icon is redrawn 20 times a second.
// A step lasts 50 ms; a frame every 48 ms wakes the program no more often than there
// are steps to draw, and falls on every third beat of the recording indicator's 16 ms
// frames, so while both run the pulse costs no wake-up of its own.
class PulseAnimation {
public:
    static constexpr double fromOpacity = 1.0;
    static constexpr double toOpacity = 0.5;
    static constexpr double halfPeriod = 0.5;  // seconds
    static constexpr double opacityStep = 0.05;
    static Duration frameInterval() { return milliseconds(48); }

    explicit PulseAnimation(MainQueue& mainQueue) : mainQueue_(mainQueue), timer_(mainQueue) {}

    // The opacity `elapsed` seconds after the start.
    static double opacityAt(double elapsed);

    void start();
    // Back to full opacity.
    void stop();
    bool isRunning() const { return timer_.isRunning(); }

    Published<double> opacity{fromOpacity};

private:
    MainQueue& mainQueue_;
    RepeatingTimer timer_;
    MonotonicTime startedAt_{};
};

}  // namespace tandrel
