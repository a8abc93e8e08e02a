/*
 * Computes where a popover's top-left corner goes: centred on the anchor, on the preferred side
 * unless only the other side fits, then clamped into the screen.
 */
#include "App/PopoverPlacement.h"

#include <algorithm>

namespace tandrel {

namespace {
constexpr int gap = 4;

// When the range is empty (popover wider or taller than the screen), the low edge wins. For
// example, width 500 on a screen at x 0 and 400 wide gives high -100, so the result is 0.
int clampInto(int value, int low, int high) { return high < low ? low : std::clamp(value, low, high); }
}  // namespace

PopoverOrigin popoverOrigin(const Rect& anchor, int width, int height, const Rect& screen, PopoverSide preferred) {
    int x = anchor.x + anchor.width / 2 - width / 2;
    int below = anchor.bottom() + gap;
    int above = anchor.y - gap - height;
    bool fitsBelow = below + height <= screen.bottom();
    bool fitsAbove = above >= screen.y;
    // If neither side fits, the preferred side is kept and the clamp below pulls the popover back
    // on screen.
    int y = preferred == PopoverSide::below ? (fitsBelow || !fitsAbove ? below : above)
                                            : (fitsAbove || !fitsBelow ? above : below);
    return {clampInto(x, screen.x, screen.right() - width), clampInto(y, screen.y, screen.bottom() - height)};
}

}  // namespace tandrel
