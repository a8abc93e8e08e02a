#pragma once

#include "Platform/RecordingFiles.h"

namespace tandrel::platform {

// Recording files on the local file systems: rename(2), with a copy and remove when
// the destination is on another file system (EXDEV) — the private temporary
// directory usually is (a tmpfs under /run/user).
class PosixRecordingFiles final : public RecordingFiles {
public:
    // Kept recordings go to "Tandrel/Recordings" under `dataHome` (the user's data
    // folder), else under `stateHome`.
    PosixRecordingFiles(std::filesystem::path dataHome, std::filesystem::path stateHome);

    // Where recordings are written while they run: a hidden folder beside the kept ones
    // under `home`, so that keeping one is a rename on the same file system and a crash
    // or a logout never loses it.
    static std::filesystem::path inProgressDirectory(const std::filesystem::path& home);

    std::filesystem::path keptRecordingsDirectory() override;
    std::filesystem::path fallbackKeptRecordingsDirectory() override;
    std::vector<std::filesystem::path> regularFiles(const std::filesystem::path& directory) override;
    std::optional<WallTime> lastModified(const std::filesystem::path& path) override;
    bool exists(const std::filesystem::path& path) override;
    void moveReplacing(const std::filesystem::path& from, const std::filesystem::path& to) override;
    bool remove(const std::filesystem::path& path) override;

private:
    std::filesystem::path dataHome_;
    std::filesystem::path stateHome_;
};

}  // namespace tandrel::platform
