/*
 * Checks two X11 platform calls against a live X server and window manager. The first test maps a
 * real window, waits for the window manager to take it, asks for it on all workspaces and polls
 * the window's desktop property. The second test claims the compositing-manager selection itself
 * and expects detection to go from false to true.
 */
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "Linux/X11/X11Compositing.h"
#include "Linux/X11/X11WindowWorkspaces.h"
#include "support/X11WindowDesktop.h"

namespace {

using tandrel::testing::windowDesktop;

TEST(WindowWorkspaces, AMappedWindowGoesOnEveryWorkspace) {
    auto* connection = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(connection));
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    auto window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 10, 10, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(connection, window);
    xcb_flush(connection);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the window manager manages it

    // The property is set by the window manager asynchronously. So the loop polls up to 30 times
    // at 50 ms, about 1.5 s, and stops early once the EWMH all-desktops value 0xFFFFFFFF appears.
    ASSERT_TRUE(tandrel::platform::showOnAllWorkspaces(window));
    std::uint32_t desktop = 0;
    for (int i = 0; i < 30 && desktop != 0xFFFFFFFF; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        desktop = windowDesktop(connection, window);
    }
    EXPECT_EQ(desktop, 0xFFFFFFFFu);
    xcb_destroy_window(connection, window);
    xcb_disconnect(connection);
}

}  // namespace

namespace {

TEST(Compositing, SeenWhileAWindowOwnsTheCompositorSelection) {
    EXPECT_FALSE(tandrel::platform::isCompositingManagerRunning()) << "the headless desktop runs none";
    auto* connection = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(connection));
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    auto owner = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, owner, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    // This is the EWMH compositing-manager selection for screen 0; whichever window owns it marks
    // a compositor as running.
    const char name[] = "_NET_WM_CM_S0";
    auto* atom = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
    ASSERT_TRUE(atom);
    xcb_set_selection_owner(connection, owner, atom->atom, XCB_CURRENT_TIME);
    // A request with a reply is a round trip, so the server has handled the earlier
    // SetSelectionOwner before the check runs; the reply itself is only freed.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    EXPECT_TRUE(tandrel::platform::isCompositingManagerRunning());
    std::free(atom);
    xcb_destroy_window(connection, owner);
    xcb_disconnect(connection);
}

}  // namespace
