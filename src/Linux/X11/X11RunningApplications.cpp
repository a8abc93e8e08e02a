#include "Linux/X11/X11RunningApplications.h"

#include <xcb/xcb.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tandrel::platform {

namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

bool processRuns(std::int32_t processIdentifier) {
    if (processIdentifier <= 0) return false;
    return ::kill(processIdentifier, 0) == 0 || errno == EPERM;
}

// A property of a window, or nothing; an error (the window is gone) is freed here
// rather than left in the event queue.
Reply<xcb_get_property_reply_t> getProperty(xcb_connection_t* connection, std::uint32_t window, std::uint32_t property,
                                            std::uint32_t type, std::uint32_t length) {
    auto cookie = xcb_get_property(connection, 0, window, property, type, 0, length);
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, cookie, &error));
    std::free(error);
    return reply;
}

}  // namespace

X11RunningApplications::X11RunningApplications(NameSource accessibleName)
    : accessibleName_(std::move(accessibleName)) {}

X11RunningApplications::~X11RunningApplications() {
    if (connection_) xcb_disconnect(connection_);
}

bool X11RunningApplications::connect() {
    if (connection_ && !xcb_connection_has_error(connection_)) return true;
    if (connection_) xcb_disconnect(connection_);
    int screenNumber = 0;
    connection_ = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection_)) return false;
    auto iterator = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screenNumber && iterator.rem; ++i) xcb_screen_next(&iterator);
    if (!iterator.rem) return false;
    root_ = iterator.data->root;
    return true;
}

std::uint32_t X11RunningApplications::atom(const char* name) {
    auto cookie = xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookie, &error));
    std::free(error);
    return reply ? reply->atom : static_cast<std::uint32_t>(XCB_ATOM_NONE);
}

std::optional<std::uint32_t> X11RunningApplications::activeWindow() {
    auto reply = getProperty(connection_, root_, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 1);
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) return std::nullopt;
    std::uint32_t window = *static_cast<std::uint32_t*>(xcb_get_property_value(reply.get()));
    if (window == XCB_WINDOW_NONE) return std::nullopt;
    return window;
}

std::optional<std::int32_t> X11RunningApplications::processOf(std::uint32_t window) {
    auto reply = getProperty(connection_, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 1);
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) return std::nullopt;
    auto process = static_cast<std::int32_t>(*static_cast<std::uint32_t*>(xcb_get_property_value(reply.get())));
    if (process <= 0) return std::nullopt;
    return process;
}

std::vector<std::uint32_t> X11RunningApplications::windowsOf(std::int32_t processIdentifier) {
    std::vector<std::uint32_t> windows;
    auto active = activeWindow();
    if (active && processOf(*active) == processIdentifier) windows.push_back(*active);
    auto reply = getProperty(connection_, root_, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 4096);
    if (!reply || reply->format != 32) return windows;
    auto* list = static_cast<std::uint32_t*>(xcb_get_property_value(reply.get()));
    int count = xcb_get_property_value_length(reply.get()) / 4;
    for (int i = 0; i < count; ++i) {
        if (active && list[i] == *active) continue;
        if (processOf(list[i]) == processIdentifier) windows.push_back(list[i]);
    }
    return windows;
}

std::optional<std::string> X11RunningApplications::stringProperty(std::uint32_t window, std::uint32_t property) {
    auto reply = getProperty(connection_, window, property, XCB_GET_PROPERTY_TYPE_ANY, 1024);
    if (!reply || reply->format != 8) return std::nullopt;
    int length = xcb_get_property_value_length(reply.get());
    if (length <= 0) return std::nullopt;
    std::string value(static_cast<const char*>(xcb_get_property_value(reply.get())), static_cast<std::size_t>(length));
    if (auto end = value.find('\0'); end != std::string::npos) value.resize(end);
    if (value.empty()) return std::nullopt;
    return value;
}

// WM_CLASS holds the instance and the class name, each ending in a NUL: the class.
std::optional<std::string> X11RunningApplications::windowClass(std::uint32_t window) {
    auto reply = getProperty(connection_, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 1024);
    if (!reply || reply->format != 8) return std::nullopt;
    int length = xcb_get_property_value_length(reply.get());
    std::string value(static_cast<const char*>(xcb_get_property_value(reply.get())), static_cast<std::size_t>(length));
    auto separator = value.find('\0');
    if (separator == std::string::npos || separator + 1 >= value.size()) return std::nullopt;
    std::string className = value.substr(separator + 1);
    if (auto end = className.find('\0'); end != std::string::npos) className.resize(end);
    if (className.empty()) return std::nullopt;
    return className;
}

std::optional<std::int32_t> X11RunningApplications::frontmostApplication() {
    if (!connect()) return std::nullopt;
    auto window = activeWindow();
    if (!window) return std::nullopt;
    return processOf(*window);
}

std::optional<RunningApplication> X11RunningApplications::application(std::int32_t processIdentifier) {
    if (!processRuns(processIdentifier)) return std::nullopt;
    RunningApplication application;
    if (connect()) {
        std::uint32_t gtkApplicationId = atom("_GTK_APPLICATION_ID");
        std::uint32_t desktopFile = atom("_KDE_NET_WM_DESKTOP_FILE");
        for (std::uint32_t window : windowsOf(processIdentifier)) {
            auto className = windowClass(window);
            if (!application.bundleIdentifier) {
                if (auto id = stringProperty(window, gtkApplicationId)) {
                    application.bundleIdentifier = id;
                } else if (auto file = stringProperty(window, desktopFile)) {
                    application.bundleIdentifier = file;
                } else {
                    application.bundleIdentifier = className;
                }
            }
            if (!application.localizedName) application.localizedName = className;
            if (application.bundleIdentifier && application.localizedName) break;
        }
    }
    if (accessibleName_) {
        if (auto name = accessibleName_(processIdentifier)) application.localizedName = name;
    }
    return application;
}

bool X11RunningApplications::activate(std::int32_t processIdentifier) {
    if (!connect()) return false;
    auto windows = windowsOf(processIdentifier);
    if (windows.empty()) return false;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = windows.front();
    event.type = atom("_NET_ACTIVE_WINDOW");
    event.data.data32[0] = 2;  // a request on the user's behalf, as a pager makes it
    event.data.data32[1] = XCB_CURRENT_TIME;
    auto cookie = xcb_send_event_checked(connection_, 0, root_,
                                         XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                         reinterpret_cast<const char*>(&event));
    Reply<xcb_generic_error_t> error(xcb_request_check(connection_, cookie));
    return !error;
}

}  // namespace tandrel::platform
