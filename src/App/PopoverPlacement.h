#pragma once

#include "UI/Geometry.h"

namespace tandrel {

// Top-left corner of a popover of `width` × `height` for an anchor (the icon, or a
// 1×1 rectangle at the pointer): centred under the anchor, above it when there is
// no room below, and kept inside the screen's available area.
struct PopoverOrigin {
    int x = 0, y = 0;
    friend bool operator==(const PopoverOrigin&, const PopoverOrigin&) = default;
};
PopoverOrigin popoverOrigin(const Rect& anchor, int width, int height, const Rect& screen);

}  // namespace tandrel
