#pragma once

#include "UI/Geometry.h"

namespace tandrel {

enum class PopoverSide { below, above };

// Top-left corner of a popover of `width` × `height` for an anchor (the icon, or a
// 1×1 rectangle at the pointer): centred on the anchor, on the preferred side of it
// unless only the other side has room, and kept inside the screen's available area.
struct PopoverOrigin {
    int x = 0, y = 0;
    friend bool operator==(const PopoverOrigin&, const PopoverOrigin&) = default;
};
PopoverOrigin popoverOrigin(const Rect& anchor, int width, int height, const Rect& screen,
                            PopoverSide preferred = PopoverSide::below);

}  // namespace tandrel
