#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "Runtime/Time.h"

namespace tandrel {

// The file operations of saving live recordings: moving a finished temporary file to
// where the user wants it, and keeping recordings nobody could save (the program
// quit or crashed while recording). Failures throw tandrel::Error with a description
// that names the files. Main thread; nothing here takes long except a move across
// file systems, which copies.
class RecordingFiles {
public:
    virtual ~RecordingFiles() = default;

    // Where kept recordings go ($XDG_DATA_HOME/Tandrel/Recordings), created on demand.
    virtual std::filesystem::path keptRecordingsDirectory() = 0;
    // Where they go when the first cannot take them (full, read-only): a second
    // persistent place ($XDG_STATE_HOME/Tandrel/Recordings), created on demand.
    virtual std::filesystem::path fallbackKeptRecordingsDirectory() = 0;
    // The regular files directly in a directory (links are left out); none when it
    // cannot be read.
    virtual std::vector<std::filesystem::path> regularFiles(const std::filesystem::path& directory) = 0;
    virtual std::optional<WallTime> lastModified(const std::filesystem::path& path) = 0;
    virtual bool exists(const std::filesystem::path& path) = 0;
    // Moves the file, replacing a file at the destination. Across file systems it
    // copies into the destination's folder, renames the copy into place and then
    // removes the original; on failure the original stays and no partial copy is left.
    virtual void moveReplacing(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    // Removes the file if it exists; returns whether one was removed.
    virtual bool remove(const std::filesystem::path& path) = 0;
};

}  // namespace tandrel
