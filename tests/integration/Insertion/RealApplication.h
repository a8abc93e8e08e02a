#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace tandrel::testing {

// A desktop application people dictate into, started headful in the private desktop
// with a fresh profile of its own and kept off the network. Its window is raised and
// given the keyboard focus by the window manager.
class RealApplication {
public:
    enum class Kind { firefox, chromium, gnomeTextEditor, libreOfficeWriter };

    // Opens `document` (a file the test wrote). Not ready when the application is not
    // installed or its window never came.
    RealApplication(Kind kind, const std::filesystem::path& document);
    ~RealApplication();
    RealApplication(const RealApplication&) = delete;
    RealApplication& operator=(const RealApplication&) = delete;

    bool ready() const { return window_.has_value(); }
    // The process that owns the window.
    pid_t pid() const { return windowProcess_; }
    // The title of its window now (the web pages report their fields there).
    std::string title() const;
    // Raises the window and gives it the keyboard focus.
    bool activate() const;
    // Keys through xdotool, as a person types them.
    static bool keys(const std::vector<std::string>& names);

    static bool isInstalled(Kind kind);

private:
    Kind kind_;
    std::filesystem::path profile_;
    std::unique_ptr<ChildProcess> process_;
    std::optional<std::string> window_;
    pid_t windowProcess_ = -1;
};

}  // namespace tandrel::testing
