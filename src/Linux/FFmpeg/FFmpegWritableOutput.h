#pragma once

#include <cstdint>
#include <exception>

#include "Linux/FFmpeg/FFmpegResources.h"
#include "Platform/TemporaryFiles.h"

namespace tandrel::platform {

// A muxer's output through a WritableFile (so files keep the private directory's
// rules). The file's errors cannot pass through FFmpeg's C frames: they are kept, and
// the muxer sees an I/O error; rethrowIfFailed gives the original back.
class FFmpegWritableOutput {
public:
    explicit FFmpegWritableOutput(WritableFile& file);
    FFmpegWritableOutput(const FFmpegWritableOutput&) = delete;
    FFmpegWritableOutput& operator=(const FFmpegWritableOutput&) = delete;

    // Null only when out of memory.
    AVIOContext* context() const { return io_.get(); }
    WritableFile& file() const { return file_; }
    bool hasFailed() const { return static_cast<bool>(error_); }
    void rethrowIfFailed() const;

private:
#if LIBAVFORMAT_VERSION_MAJOR >= 61
    using Bytes = const std::uint8_t*;
#else
    using Bytes = std::uint8_t*;
#endif
    static int write(void* opaque, Bytes data, int length);
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence);

    WritableFile& file_;
    std::int64_t position_ = 0;
    std::int64_t size_ = 0;
    std::exception_ptr error_;
    ffmpeg::CustomIOContext io_;
};

}  // namespace tandrel::platform
