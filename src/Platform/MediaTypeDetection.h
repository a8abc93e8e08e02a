#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tandrel {

// A MIME type by its canonical name, with every type it is a kind of.
struct MediaType {
    std::string name;
    std::vector<std::string> ancestors;
};

// The system's database of file types.
class MediaTypeDetection {
public:
    virtual ~MediaTypeDetection() = default;
    // From the file's content; none when it cannot be read or matches no type.
    virtual std::optional<MediaType> typeByContent(const std::filesystem::path& path) = 0;
    // From the file name's extension alone; none when the extension names no type.
    virtual std::optional<MediaType> typeForExtension(const std::filesystem::path& path) = 0;
};

}  // namespace tandrel
