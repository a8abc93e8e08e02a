#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/RunningApplications.h"

struct xcb_connection_t;

namespace tandrel::platform {

// Applications as the X11 window manager knows them: the active window's process is
// in front; an application is identified by its window's desktop file id (GTK's
// application id, or the one Qt announces), else its WM_CLASS class, and named by
// its accessibility name, else the WM_CLASS class. Main thread only.
class X11RunningApplications final : public RunningApplications {
public:
    using NameSource = std::function<std::optional<std::string>(std::int32_t processIdentifier)>;

    explicit X11RunningApplications(NameSource accessibleName = {});
    ~X11RunningApplications() override;
    X11RunningApplications(const X11RunningApplications&) = delete;
    X11RunningApplications& operator=(const X11RunningApplications&) = delete;

    std::optional<std::int32_t> frontmostApplication() override;
    std::optional<RunningApplication> application(std::int32_t processIdentifier) override;
    bool activate(std::int32_t processIdentifier) override;

private:
    bool connect();
    std::uint32_t atom(const char* name);
    std::optional<std::uint32_t> activeWindow();
    std::optional<std::int32_t> processOf(std::uint32_t window);
    // The process's client windows, the active one first.
    std::vector<std::uint32_t> windowsOf(std::int32_t processIdentifier);
    std::optional<std::string> stringProperty(std::uint32_t window, std::uint32_t property);
    std::optional<std::string> windowClass(std::uint32_t window);

    NameSource accessibleName_;
    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
};

}  // namespace tandrel::platform
