#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace tandrel::testing {

// The workspace a window is on, as its EWMH _NET_WM_DESKTOP says (0xFFFFFFFF: every
// one); 0 when it has none.
inline std::uint32_t windowDesktop(xcb_connection_t* connection, xcb_window_t window) {
    const char name[] = "_NET_WM_DESKTOP";
    auto* atomReply = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
    auto atom = atomReply ? atomReply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(atomReply);
    auto* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, atom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    std::uint32_t value = 0;
    if (reply && xcb_get_property_value_length(reply) == 4) std::memcpy(&value, xcb_get_property_value(reply), 4);
    std::free(reply);
    return value;
}

}  // namespace tandrel::testing
