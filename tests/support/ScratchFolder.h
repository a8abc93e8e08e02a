#pragma once

#include <filesystem>
#include <string>

namespace tandrel::testing {

// A fresh private folder (under the system's temporary folder unless another parent
// is given, such as /dev/shm for another file system), removed with everything in it,
// also what a test made unwritable.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::filesystem::path& parent = std::filesystem::temp_directory_path());
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace tandrel::testing
