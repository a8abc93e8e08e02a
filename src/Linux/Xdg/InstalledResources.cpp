/*
 * Finds resource files named name.extension inside one directory, which by default comes from the
 * running executable's location; names holding "/" are refused.
 */
#include "Linux/Xdg/InstalledResources.h"

#include <string>
#include <system_error>

namespace tandrel::platform {

InstalledResources::InstalledResources() : directory_(defaultDirectory()) {}

std::filesystem::path InstalledResources::defaultDirectory() {
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    // Two levels up from the executable: /opt/app/bin/tandrel gives /opt/app/share/tandrel. An
    // unreadable link gives an empty path, for which url() finds nothing.
    return executable.parent_path().parent_path() / "share" / "tandrel";
}

std::optional<std::filesystem::path> InstalledResources::url(std::string_view name, std::string_view extension) const {
    std::string file = std::string(name) + "." + std::string(extension);
    if (directory_.empty() || file.find('/') != std::string::npos) return std::nullopt;
    auto path = directory_ / file;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    return path;
}

}  // namespace tandrel::platform
