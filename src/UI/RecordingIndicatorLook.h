#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "UI/Geometry.h"
#include "UI/RecordingIndicatorState.h"

namespace tandrel {

// The pill's measures (points) and its per-mode colours and values.
namespace RecordingIndicatorLook {

inline constexpr double pillWidth = 56;
inline constexpr double pillHeight = 30;
inline constexpr double barWidth = 3.2;
inline constexpr double barSpacing = 3.4;
inline constexpr double minBarHeight = 4;
inline constexpr double maxBarHeight = 18;
inline constexpr double horizontalPadding = 8;
inline constexpr double cornerRadius = 15;
inline constexpr int screenMargin = 20;  // from the screen's right and bottom edges
inline constexpr double waveLineWidth = 1.6;

Rgba accentColor(RecordingIndicatorMode mode);
std::array<Rgba, 2> backgroundGradient(RecordingIndicatorMode mode);
double glowOpacity(RecordingIndicatorMode mode, float smoothedPeak);
// Height of bar `index` for the levels: 4 for a missing or low level, 18 at full level.
double barHeight(std::size_t index, const std::vector<float>& smoothedLevels);

// The transcribing wave at time `t` (seconds) over a w × h area: about 29 points.
std::vector<PointF> sineWavePath(double t, double width, double height);

// Where the indicator window goes on a screen's full frame.
Rect windowFrame(const Rect& screenFrame);

}  // namespace RecordingIndicatorLook

Rgba mix(const Rgba& from, const Rgba& to, double fraction);

}  // namespace tandrel
