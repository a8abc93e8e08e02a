#include "App/PopoverPlacement.h"

#include <algorithm>

namespace tandrel {

namespace {
constexpr int gap = 4;

int clampInto(int value, int low, int high) { return high < low ? low : std::clamp(value, low, high); }
}  // namespace

PopoverOrigin popoverOrigin(const Rect& anchor, int width, int height, const Rect& screen) {
    int x = anchor.x + anchor.width / 2 - width / 2;
    int y = anchor.bottom() + gap;
    if (y + height > screen.bottom() && anchor.y - gap - height >= screen.y) y = anchor.y - gap - height;
    return {clampInto(x, screen.x, screen.right() - width), clampInto(y, screen.y, screen.bottom() - height)};
}

}  // namespace tandrel
