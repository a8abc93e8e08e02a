#pragma once

#include <map>
#include <string>

#include "Platform/MediaTypeDetection.h"

namespace tandrel::testing {

// What the desktop calls each file, as the test sets it: by exact path, else by the
// name's extension (".m4a"). A path set by itself is a file whose content decides: its
// name alone gives no type.
class FakeMediaTypeDetection final : public MediaTypeDetection {
public:
    std::map<std::filesystem::path, MediaType> byPath;
    std::map<std::string, MediaType> byExtension;

    std::optional<MediaType> typeOf(const std::filesystem::path& path) override {
        if (auto found = byPath.find(path); found != byPath.end()) return found->second;
        if (auto found = byExtension.find(path.extension().string()); found != byExtension.end()) return found->second;
        return std::nullopt;
    }
    std::optional<MediaType> typeFromName(const std::filesystem::path& path) override {
        if (byPath.contains(path)) return std::nullopt;
        if (auto found = byExtension.find(path.extension().string()); found != byExtension.end()) return found->second;
        return std::nullopt;
    }
};

}  // namespace tandrel::testing
