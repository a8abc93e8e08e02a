#pragma once

#include <filesystem>
#include <string>

#include "Linux/FFmpeg/FFmpegResources.h"

namespace tandrel::platform {

// A local media file opened for demuxing. Only the file protocol is allowed, also for
// anything the demuxer would open itself, and formats that pull in other files or
// streams (playlists, manifests, image sequences, scripts) are refused before they
// read anything. Errors are tandrel::Error naming the file.
class FFmpegInput {
public:
    explicit FFmpegInput(const std::filesystem::path& path);
    FFmpegInput(const FFmpegInput&) = delete;
    FFmpegInput& operator=(const FFmpegInput&) = delete;

    AVFormatContext* context() const { return context_.get(); }
    const std::filesystem::path& path() const { return path_; }
    std::string displayName() const;

    // The audio stream a player would pick; -1 when there is none.
    int bestAudioStream() const;
    int audioStreamCount() const;
    // Video other than attached cover pictures.
    bool hasVideo() const;

    // Whether a demuxer of this name reads other files or streams than the one given.
    static bool isRefusedFormat(const char* names);

private:
    std::filesystem::path path_;
    // Closed after the demuxer that reads through it.
    ffmpeg::FileIOContext io_;
    ffmpeg::InputFormatContext context_;
};

// "reason" of an FFmpeg error code.
std::string ffmpegErrorText(int code);

}  // namespace tandrel::platform
