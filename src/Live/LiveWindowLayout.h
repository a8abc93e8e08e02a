#pragma once

#include <optional>

#include "UI/Geometry.h"

namespace tandrel {

// The live window's measures (points) and the sizing of its summary sidebar.
namespace LiveWindowLayout {

inline constexpr int initialWidth = 500;
inline constexpr int initialHeight = 350;
inline constexpr int minimumWidth = 430;
inline constexpr int minimumWidthWithSidebar = 660;
inline constexpr int minimumHeight = 180;
inline constexpr int sidebarGrowth = 330;  // added to the window when the sidebar opens
inline constexpr int titlebarHeight = 38;
inline constexpr int contentInset = 14;
inline constexpr int rowSpacing = 12;
inline constexpr double minimumTranscriptWidth = 280;
inline constexpr double minimumSummaryWidth = 250;
inline constexpr double paneSpacing = 12;
inline constexpr double summaryDividerWidth = 12;
inline constexpr double defaultSummarySidebarWidth = 330;

// The sidebar's shown width for a panes row `availableWidth` wide and the stored
// width: at least 250, at most what leaves 280 for the transcript after the divider
// and two spacings (but never below 250, even if the transcript is squeezed).
double summarySidebarWidth(double availableWidth, double storedWidth);

// The window's frame after the sidebar opened or closed. Opening remembers the width
// in `collapsedWidth` and grows by 330 (to at least 660); near the right edge of the
// screen's visible area the window moves left by the whole growth, but not past its
// left edge. Closing returns to the remembered width in place. y and height never
// change.
struct SidebarResize {
    Rect frame;
    int minimumContentWidth = minimumWidth;
    int minimumContentHeight = minimumHeight;
};
SidebarResize resizeForSidebar(bool visible, const Rect& frame, const std::optional<Rect>& visibleScreenFrame,
                               int& collapsedWidth);

// The edges of a frameless window `width` x `height` that a press at (x, y) resizes:
// those within `margin` of the point. None inside the window.
struct ResizeEdges {
    bool left = false, top = false, right = false, bottom = false;
    bool any() const { return left || top || right || bottom; }
    friend bool operator==(const ResizeEdges&, const ResizeEdges&) = default;
};
inline constexpr double resizeMargin = 5;
ResizeEdges resizeEdgesAt(double x, double y, double width, double height, double margin = resizeMargin);

}  // namespace LiveWindowLayout

}  // namespace tandrel
