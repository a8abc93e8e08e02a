#include "Linux/X11/X11WindowWorkspaces.h"

#include <cstdint>
#include <cstring>

#include "Linux/X11/XcbConnection.h"

namespace tandrel::platform {

namespace {

constexpr std::uint32_t allWorkspaces = 0xFFFFFFFF;
constexpr std::uint32_t sourceIsApplication = 1;

}  // namespace

bool showOnAllWorkspaces(std::uint32_t window) {
    int screenNumber = 0;
    auto connection = openXcbConnection(screenNumber);
    if (!connection) return false;
    auto desktop = internAtom(connection.get(), "_NET_WM_DESKTOP");
    if (desktop == XCB_ATOM_NONE) return false;

    xcb_change_property(connection.get(), XCB_PROP_MODE_REPLACE, window, desktop, XCB_ATOM_CARDINAL, 32, 1,
                        &allWorkspaces);

    auto roots = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    for (int i = 0; i < screenNumber && roots.rem; ++i) xcb_screen_next(&roots);
    if (roots.rem) {
        xcb_client_message_event_t message;
        std::memset(&message, 0, sizeof message);
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = desktop;
        message.data.data32[0] = allWorkspaces;
        message.data.data32[1] = sourceIsApplication;
        xcb_send_event(connection.get(), 0, roots.data->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
    }
    // A round trip, so that both requests have reached the server before it closes.
    std::free(xcb_get_input_focus_reply(connection.get(), xcb_get_input_focus(connection.get()), nullptr));
    return true;
}

}  // namespace tandrel::platform
