#pragma once

#include <vector>

#include "UI/Geometry.h"

namespace tandrel {

// How far each transcript window opens from one already standing where it would open.
inline constexpr int transcriptWindowCascadeStep = 32;

// Where a new transcript window opens, given the free area of its screen, its frame
// (only the size counts) and the frames of the open transcript windows: centred in
// the area, or, while an open window stands there already, one step further down and
// to the right, so that every window's header stays in sight. A step that would leave
// the area starts a new diagonal from the area's top, one step further right each time.
Rect transcriptWindowFrame(const Rect& area, const Rect& frame, const std::vector<Rect>& openWindows);

}  // namespace tandrel
