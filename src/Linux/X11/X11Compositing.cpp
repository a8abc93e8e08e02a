/*
 * Opens a short-lived xcb connection and reports whether any client owns the compositing selection
 * of the screen that connection names. Any failure along the way counts as no compositor.
 */
#include "Linux/X11/X11Compositing.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "Linux/X11/XcbConnection.h"

namespace tandrel::platform {

bool isCompositingManagerRunning() {
    int screenNumber = 0;
    auto connection = openXcbConnection(screenNumber);
    if (!connection) return false;
    auto selection = internAtom(connection.get(), "_NET_WM_CM_S" + std::to_string(screenNumber));
    if (selection == XCB_ATOM_NONE) return false;
    // xcb allocates the reply with malloc, so std::free releases it on every return path.
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection.get(), xcb_get_selection_owner(connection.get(), selection), nullptr),
        &std::free);
    return owner && owner->owner != XCB_WINDOW_NONE;
}

}  // namespace tandrel::platform
