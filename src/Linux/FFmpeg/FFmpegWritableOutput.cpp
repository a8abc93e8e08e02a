/*
 * Connects a WritableFile to an FFmpeg AVIOContext with a 64 KiB write buffer. It tracks the
 * current position, and the furthest byte written as the size, so the muxer can seek back and ask
 * for the size. File exceptions are caught inside the callbacks, the first one is kept, and
 * AVERROR(EIO) is returned in its place.
 */
#include "Linux/FFmpeg/FFmpegWritableOutput.h"

#include <algorithm>
#include <span>

namespace tandrel::platform {

namespace {

constexpr int ioBufferSize = 64 * 1024;

}  // namespace

FFmpegWritableOutput::FFmpegWritableOutput(WritableFile& file) : file_(file) {
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(ioBufferSize));
    // On allocation failure io_ stays null, and context() reports that to the caller.
    if (buffer == nullptr) return;
    io_.reset(avio_alloc_context(buffer, ioBufferSize, 1, this, nullptr, &FFmpegWritableOutput::write,
                                 &FFmpegWritableOutput::seek));
    // The buffer belongs to the context only once the context exists, so it is freed here when it
    // does not.
    if (!io_) av_free(buffer);
}

void FFmpegWritableOutput::rethrowIfFailed() const {
    if (error_) std::rethrow_exception(error_);
}

int FFmpegWritableOutput::write(void* opaque, Bytes data, int length) {
    auto& self = *static_cast<FFmpegWritableOutput*>(opaque);
    try {
        self.file_.write(std::as_bytes(std::span(data, static_cast<std::size_t>(length))));
    } catch (...) {
        // Later failures never replace the first error kept.
        if (!self.error_) self.error_ = std::current_exception();
        return AVERROR(EIO);
    }
    self.position_ += length;
    // size_ is the highest byte written: writing 100 bytes from 0, seeking to 10 and writing 20
    // more leaves the size at 100.
    self.size_ = std::max(self.size_, self.position_);
    return length;
}

std::int64_t FFmpegWritableOutput::seek(void* opaque, std::int64_t offset, int whence) {
    auto& self = *static_cast<FFmpegWritableOutput*>(opaque);
    // An AVSEEK_SIZE request only reports the size and does not move the position.
    if (whence & AVSEEK_SIZE) return self.size_;
    std::int64_t target = 0;
    // AVSEEK_FORCE is masked off so the remaining value can be matched against the three seek
    // origins.
    switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET: target = offset; break;
        case SEEK_CUR: target = self.position_ + offset; break;
        case SEEK_END: target = self.size_ + offset; break;
        default: return AVERROR(EINVAL);
    }
    if (target < 0) return AVERROR(EINVAL);
    try {
        self.file_.seek(static_cast<std::uint64_t>(target));
    } catch (...) {
        if (!self.error_) self.error_ = std::current_exception();
        return AVERROR(EIO);
    }
    self.position_ = target;
    return target;
}

}  // namespace tandrel::platform
