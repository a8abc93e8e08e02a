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

// The system's database of file types. Safe to use from any thread.
class MediaTypeDetection {
public:
    virtual ~MediaTypeDetection() = default;
    // The file's type as the desktop names it, from its name and its content together:
    // a name that the database knows decides, the content settles a name it does not
    // know or that fits several types. None when neither gives a type.
    virtual std::optional<MediaType> typeOf(const std::filesystem::path& path) = 0;
    // The type the name alone decides, as typeOf would, without reading the file (only
    // its status: a folder or a pipe is never taken by its name); none when the name is
    // unknown or fits several types, and only the content can settle it.
    virtual std::optional<MediaType> typeFromName(const std::filesystem::path& path) = 0;
};

}  // namespace tandrel
