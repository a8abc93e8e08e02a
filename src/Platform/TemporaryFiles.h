#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel {

// An open file being written. Each failure throws tandrel::Error naming the file.
class WritableFile {
public:
    virtual ~WritableFile() = default;
    virtual void write(std::span<const std::byte> bytes) = 0;
    virtual void seek(std::uint64_t offset) = 0;
    // Cuts the file to `size` bytes (a file written again from its start); the
    // position stays where it is.
    virtual void truncate(std::uint64_t size) = 0;
    virtual void close() = 0;
    virtual const std::filesystem::path& path() const = 0;
};

// The user's private directory of temporary files (owner-only access). Names are
// plain file names; anything with a path separator is refused.
class TemporaryFiles {
public:
    virtual ~TemporaryFiles() = default;
    virtual std::filesystem::path directory() = 0;
    // A new file; refuses to reuse or follow an existing name.
    virtual std::unique_ptr<WritableFile> create(std::string_view name) = 0;
    // Opens for appending, creating it if absent; never follows a link.
    virtual std::unique_ptr<WritableFile> openForAppend(std::string_view name) = 0;
    // Removes the file if it exists; returns whether one was removed.
    virtual bool remove(const std::filesystem::path& path) = 0;
    // The names of the regular files in the directory now.
    virtual std::vector<std::string> fileNames() = 0;
};

}  // namespace tandrel
