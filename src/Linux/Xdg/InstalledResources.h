#pragma once

#include <filesystem>

#include "Platform/BundleResources.h"

namespace tandrel::platform {

// The program's resources in one directory: by default share/tandrel beside the
// directory of the running executable (../share/tandrel from bin/).
class InstalledResources final : public BundleResources {
public:
    InstalledResources();
    explicit InstalledResources(std::filesystem::path directory) : directory_(std::move(directory)) {}

    static std::filesystem::path defaultDirectory();

    std::optional<std::filesystem::path> url(std::string_view name, std::string_view extension) const override;

private:
    std::filesystem::path directory_;
};

}  // namespace tandrel::platform
