#pragma once

#include "Platform/MediaTypeDetection.h"

namespace tandrel::platform {

// The shared MIME database (shared-mime-info) through QMimeDatabase. "No match" (the
// generic byte stream, an empty file) counts as no type.
class QtMediaTypeDetection final : public MediaTypeDetection {
public:
    std::optional<MediaType> typeByContent(const std::filesystem::path& path) override;
    std::optional<MediaType> typeForExtension(const std::filesystem::path& path) override;
};

}  // namespace tandrel::platform
