/*
 * Sizes the summary sidebar, grows or restores the window frame as the sidebar toggles, and finds
 * the frame edges a press resizes. Between an open and a close, resizeForSidebar keeps state only
 * through the caller's collapsedWidth.
 */
#include "Live/LiveWindowLayout.h"

#include <algorithm>
#include <cmath>

namespace tandrel {

namespace LiveWindowLayout {

namespace {

double largestSidebarWidth(double availableWidth) {
    // With 800 available: 800 - 280 - 24 - 12 = 484. With 500 available, 184 is below the minimum,
    // so the result is 250.
    return std::max(minimumSummaryWidth,
                    availableWidth - minimumTranscriptWidth - 2 * paneSpacing - summaryDividerWidth);
}

}  // namespace

double summarySidebarWidth(double availableWidth, double storedWidth) {
    // A NaN or infinite stored width falls back to the 330 default before clamping.
    if (!std::isfinite(storedWidth)) storedWidth = defaultSummarySidebarWidth;
    return std::min(std::max(storedWidth, minimumSummaryWidth), largestSidebarWidth(availableWidth));
}

SidebarResize resizeForSidebar(bool visible, const Rect& frame, const std::optional<Rect>& visibleScreenFrame,
                               int& collapsedWidth) {
    Rect resized = frame;
    if (visible) {
        collapsedWidth = frame.width;
        // A 500-wide window opens to max(830, 660) = 830, a delta of 330. If frame.right() + 330
        // passes the visible area's right edge, x moves left by 330 but not beyond that area's x.
        resized.width = std::max(frame.width + sidebarGrowth, minimumWidthWithSidebar);
        int delta = resized.width - frame.width;
        if (visibleScreenFrame && frame.right() + delta > visibleScreenFrame->right()) {
            resized.x = std::max(visibleScreenFrame->x, frame.x - delta);
        }
        return {.frame = resized, .minimumContentWidth = minimumWidthWithSidebar};
    }
    // Closing uses whatever collapsedWidth the caller holds, normally the width stored by the last
    // open.
    resized.width = collapsedWidth;
    return {.frame = resized, .minimumContentWidth = minimumWidth};
}

ResizeEdges resizeEdgesAt(double x, double y, double width, double height, double margin) {
    // A point outside the window gives no edges. Near a corner two edges are set: (2, 2) in a 500
    // x 350 window with margin 5 gives left and top.
    if (x < 0 || y < 0 || x >= width || y >= height) return {};
    return {.left = x < margin, .top = y < margin, .right = x >= width - margin, .bottom = y >= height - margin};
}

}  // namespace LiveWindowLayout

}  // namespace tandrel
