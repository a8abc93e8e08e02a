/*
 * Computes the recording indicator's look. Mode picks the accent colour and background gradient.
 * The smoothed peak drives the glow. The smoothed levels set bar heights between `minBarHeight`
 * and `maxBarHeight`. A time-driven sine path and the window frame, pinned to the screen's
 * bottom-right corner, complete it. `mix` interpolates colours component by component.
 */
#include "UI/RecordingIndicatorLook.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tandrel {

namespace RecordingIndicatorLook {

Rgba accentColor(RecordingIndicatorMode mode) {
    return mode == RecordingIndicatorMode::recording ? Rgba{1.0, 0.24, 0.36, 1} : Rgba{0.42, 0.82, 1.0, 1};
}

std::array<Rgba, 2> backgroundGradient(RecordingIndicatorMode mode) {
    if (mode == RecordingIndicatorMode::recording) return {Rgba{0.3, 0.05, 0.1, 0.95}, Rgba{0.12, 0.07, 0.16, 0.93}};
    return {Rgba{0.1, 0.16, 0.22, 0.94}, Rgba{0.08, 0.11, 0.18, 0.92}};
}

double glowOpacity(RecordingIndicatorMode mode, float smoothedPeak) {
    bool recording = mode == RecordingIndicatorMode::recording;
    // For recording, this is 0.24 plus 0.28 × peak; otherwise 0.12 plus the same. For example, a
    // peak of 0.5 while recording gives 0.38.
    return (recording ? 0.18 : 0.12) + (recording ? 0.06 : 0.0) + 0.28 * static_cast<double>(smoothedPeak);
}

double barHeight(std::size_t index, const std::vector<float>& smoothedLevels) {
    // A bar with no level falls back to the minimum height, so the bar count need not match the
    // levels.
    if (index >= smoothedLevels.size()) return minBarHeight;
    double level = std::clamp(static_cast<double>(smoothedLevels[index]), 0.0, 1.0);
    return std::max(minBarHeight, minBarHeight + (maxBarHeight - minBarHeight) * level);
}

std::vector<PointF> sineWavePath(double t, double width, double height) {
    std::vector<PointF> points;
    // This rejects negative and NaN widths, which would otherwise loop badly or give meaningless
    // points.
    if (!(width >= 0)) return points;
    double phase = 2.8 * t;
    // The amplitude swings between 3.0 and 5.5 as `t` advances.
    double amplitude = (std::sin(3.4 * t) * 0.5 + 0.5) * 2.5 + 3.0;
    // For any positive width this is 1.25, so the path always spans one and a quarter sine cycles.
    double cycles = width > 0 ? width / (0.8 * width) : 0;
    // About 28 steps across the width, but never less than 1 unit, so small widths still end. A
    // width of 0 yields one point.
    double step = std::max(width / 28, 1.0);
    double span = std::max(width, 1.0);
    for (double x = 0; x <= width; x += step) {
        points.push_back({x, height / 2 + amplitude * std::sin(phase + cycles * 2 * std::numbers::pi * x / span)});
    }
    return points;
}

Rect windowFrame(const Rect& screenFrame) {
    int width = static_cast<int>(pillWidth), height = static_cast<int>(pillHeight);
    // The window's right and bottom edges sit `screenMargin` inside the screen's right and bottom
    // edges.
    return {screenFrame.right() - width - screenMargin, screenFrame.bottom() - screenMargin - height, width, height};
}

}  // namespace RecordingIndicatorLook

Rgba mix(const Rgba& from, const Rgba& to, double fraction) {
    auto lerp = [fraction](double a, double b) { return a * (1 - fraction) + b * fraction; };  // exact at both ends
    return {lerp(from.red, to.red), lerp(from.green, to.green), lerp(from.blue, to.blue), lerp(from.alpha, to.alpha)};
}

}  // namespace tandrel
