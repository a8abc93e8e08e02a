/*
 * Test double that resolves bundle resources by checking a fixed set of file names.
 */
#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "Platform/BundleResources.h"

namespace tandrel::testing {

// Resources listed in `present` ("Start.m4a") resolve to /bundle/<file>.
class FakeBundleResources final : public BundleResources {
public:
    std::optional<std::filesystem::path> url(std::string_view name, std::string_view extension) const override {
        // For example, name "Start" with extension "m4a" gives "Start.m4a".
        std::string file = std::string(name) + "." + std::string(extension);
        if (!present.count(file)) return std::nullopt;
        return std::filesystem::path("/bundle") / file;
    }

    // Erasing an entry makes url return nullopt for that resource.
    std::set<std::string> present{"Start.m4a", "End.m4a"};
};

}  // namespace tandrel::testing
