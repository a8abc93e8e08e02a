#pragma once

#include <cstdint>

namespace tandrel::platform {

// Puts a top-level window on every workspace (EWMH _NET_WM_DESKTOP = 0xFFFFFFFF),
// which Qt has no call for: the property itself, which a window manager reads when
// the window is mapped, and the request to the window manager that a mapped window
// needs. Uses a short connection of its own. Returns false when the X server cannot
// be reached. Main thread.
bool showOnAllWorkspaces(std::uint32_t window);

}  // namespace tandrel::platform
