#pragma once

#include <map>
#include <mutex>
#include <string>

#include "Platform/MediaTypeDetection.h"

namespace tandrel::testing {

// Types by exact path (content) and by extension (".m4a"), as the test sets them.
class FakeMediaTypeDetection final : public MediaTypeDetection {
public:
    std::map<std::filesystem::path, MediaType> byContent;
    std::map<std::string, MediaType> byExtension;

    std::optional<MediaType> typeByContent(const std::filesystem::path& path) override {
        auto found = byContent.find(path);
        if (found == byContent.end()) return std::nullopt;
        return found->second;
    }
    std::optional<MediaType> typeForExtension(const std::filesystem::path& path) override {
        auto found = byExtension.find(path.extension().string());
        if (found == byExtension.end()) return std::nullopt;
        return found->second;
    }
};

}  // namespace tandrel::testing
