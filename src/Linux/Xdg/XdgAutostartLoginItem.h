/*
 * Declares the login item backed by an XDG autostart desktop entry, with the entry file and the
 * executable it starts fixed at construction.
 */
#pragma once

#include <filesystem>

#include "Platform/LoginItem.h"

namespace tandrel::platform {

// The XDG autostart entry $XDG_CONFIG_HOME/autostart/com.orvanta.Tandrel.desktop.
class XdgAutostartLoginItem final : public LoginItem {
public:
    XdgAutostartLoginItem();
    // Takes both paths as given; enable() later refuses an executable that is not absolute.
    XdgAutostartLoginItem(std::filesystem::path entryFile, std::filesystem::path executable);

    static std::filesystem::path defaultLocation();
    // The desktop entry that starts `executable`.
    static std::string desktopEntry(const std::filesystem::path& executable);

    bool isEnabled() const override;
    void enable() override;
    void disable() override;

    const std::filesystem::path& entryFile() const { return entryFile_; }

private:
    std::filesystem::path entryFile_;
    std::filesystem::path executable_;
};

}  // namespace tandrel::platform
