#pragma once

#include <filesystem>
#include <mutex>

#include "Platform/TemporaryFiles.h"

namespace tandrel::platform {

// $XDG_RUNTIME_DIR/Tandrel, else <temp>/Tandrel-<uid> (or another private location,
// such as where live recordings are written): created 0700, with missing parents, and
// checked to be a directory of ours before every use; files are 0600 and never
// followed links.
class PrivateTemporaryDirectory final : public TemporaryFiles {
public:
    PrivateTemporaryDirectory();
    explicit PrivateTemporaryDirectory(std::filesystem::path location);

    static std::filesystem::path defaultLocation();

    std::filesystem::path directory() override;
    std::unique_ptr<WritableFile> create(std::string_view name) override;
    std::unique_ptr<WritableFile> openForAppend(std::string_view name) override;
    bool remove(const std::filesystem::path& path) override;
    std::vector<std::string> fileNames() override;

private:
    // Returns an O_DIRECTORY descriptor of the checked directory.
    int openChecked();
    std::unique_ptr<WritableFile> open(std::string_view name, int flags);

    std::filesystem::path location_;
    std::mutex mutex_;
};

}  // namespace tandrel::platform
