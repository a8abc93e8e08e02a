#pragma once

namespace tandrel::platform {

// Whether a compositing manager runs on the default screen (it owns the EWMH selection
// _NET_WM_CM_Sn), so that translucent windows show what lies behind them. Without one
// a translucent window shows black where it is see-through. Uses a short connection of
// its own; false when the X server cannot be reached. Main thread.
bool isCompositingManagerRunning();

}  // namespace tandrel::platform
