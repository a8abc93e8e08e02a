#pragma once

#include "Platform/MediaTypeDetection.h"

namespace tandrel::platform {

// The shared MIME database (shared-mime-info) through QMimeDatabase, in its default
// mode, which is how the desktop's file managers and "Open With" name a file. "No
// match" (the generic byte stream, an empty file of unknown name) counts as no type. A
// path that is no regular file (a folder, a pipe, a device) has its kind as its type
// whatever its name, told from its status without opening it.
class QtMediaTypeDetection final : public MediaTypeDetection {
public:
    std::optional<MediaType> typeOf(const std::filesystem::path& path) override;
    std::optional<MediaType> typeFromName(const std::filesystem::path& path) override;
};

}  // namespace tandrel::platform
