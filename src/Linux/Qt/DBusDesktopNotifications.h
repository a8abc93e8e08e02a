#pragma once

#include <string>

namespace tandrel::platform {

// Desktop notifications through the notification server of the session bus
// (org.freedesktop.Notifications), where one runs.
class DBusDesktopNotifications {
public:
    // Shows one notification of the program; false when no server took it. Waits at
    // most a few seconds for the server.
    bool show(const std::string& summary, const std::string& body);
};

}  // namespace tandrel::platform
