#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "Platform/TemporaryFiles.h"

namespace tandrel {

// Writes one dictation chunk: a canonical 44-byte PCM header before the first audio,
// the PCM16 data as it arrives, and both size fields patched in by finalize().
class WAVWriter {
public:
    static constexpr std::uint32_t headerSize = 44;
    // The size fields are 32-bit and the RIFF size adds 36 to the data size.
    static constexpr std::uint64_t maxDataSize = 0xFFFFFFFFull - 36;

    explicit WAVWriter(std::unique_ptr<WritableFile> fileHandle, int sampleRate = 16000, int channels = 1,
                       int bitsPerSample = 16);

    void writeHeader();
    // Bytes past the 32-bit limit are dropped rather than corrupting the header.
    void write(std::span<const std::byte> bytes);
    void finalize();

    std::uint64_t dataSize() const { return dataSize_; }
    bool isHeaderWritten() const { return isHeaderWritten_; }
    const std::filesystem::path& path() const { return fileHandle_->path(); }

private:
    std::unique_ptr<WritableFile> fileHandle_;
    int sampleRate_;
    int channels_;
    int bitsPerSample_;
    std::uint64_t dataSize_ = 0;
    bool isHeaderWritten_ = false;
};

}  // namespace tandrel
