#pragma once

#include "Platform/RecordingFiles.h"

namespace tandrel::platform {

// Recording files on the local file systems: rename(2), with a copy and remove when
// the destination is on another file system (EXDEV) — the private temporary
// directory usually is (a tmpfs under /run/user).
class PosixRecordingFiles final : public RecordingFiles {
public:
    // Kept recordings go to "Tandrel/Recordings" under `dataHome` (the user's data folder).
    explicit PosixRecordingFiles(std::filesystem::path dataHome);

    std::filesystem::path keptRecordingsDirectory() override;
    std::vector<std::filesystem::path> regularFiles(const std::filesystem::path& directory) override;
    std::optional<WallTime> lastModified(const std::filesystem::path& path) override;
    bool exists(const std::filesystem::path& path) override;
    void moveReplacing(const std::filesystem::path& from, const std::filesystem::path& to) override;
    bool remove(const std::filesystem::path& path) override;

private:
    std::filesystem::path dataHome_;
};

}  // namespace tandrel::platform
