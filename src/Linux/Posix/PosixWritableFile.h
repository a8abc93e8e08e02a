#pragma once

#include <filesystem>

#include "Platform/TemporaryFiles.h"

namespace tandrel::platform {

// A file descriptor we own, written with full-write loops; errors become
// tandrel::Error naming the file.
class PosixWritableFile final : public WritableFile {
public:
    PosixWritableFile(int fd, std::filesystem::path path);
    ~PosixWritableFile() override;

    void write(std::span<const std::byte> bytes) override;
    void seek(std::uint64_t offset) override;
    void truncate(std::uint64_t size) override;
    void close() override;
    const std::filesystem::path& path() const override { return path_; }

private:
    int fd_;
    std::filesystem::path path_;
};

}  // namespace tandrel::platform
