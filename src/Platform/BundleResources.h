#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tandrel {

// Files shipped with the program (the Start and End sounds).
class BundleResources {
public:
    virtual ~BundleResources() = default;
    // The resource "name.extension", when it is present.
    virtual std::optional<std::filesystem::path> url(std::string_view name, std::string_view extension) const = 0;
};

}  // namespace tandrel
