#pragma once

#include <cstdint>
#include <string>

#include "Linux/FFmpeg/FFmpegInput.h"
#include "Linux/FFmpeg/FFmpegResources.h"

namespace tandrel::platform {

// Decodes one audio stream of an input frame by frame. A damaged packet now and then is
// skipped, as players do; a stream of which nothing decodes, or a file that cannot be
// read on, is an error (tandrel::Error naming the file), never an empty end.
class FFmpegAudioDecoder {
public:
    FFmpegAudioDecoder(FFmpegInput& input, int streamIndex);
    FFmpegAudioDecoder(const FFmpegAudioDecoder&) = delete;
    FFmpegAudioDecoder& operator=(const FFmpegAudioDecoder&) = delete;

    // The next frame, valid until the next call; null at the end of the stream.
    const AVFrame* nextFrame();

    const AVCodecContext* codec() const { return codec_.get(); }
    int sampleRate() const;

private:
    [[noreturn]] void fail(int status) const;
    void noteBadData(int status);

    FFmpegInput& input_;
    int stream_;
    ffmpeg::CodecContext codec_;
    ffmpeg::Packet packet_{av_packet_alloc()};
    ffmpeg::Frame frame_{av_frame_alloc()};
    bool draining_ = false;
    bool sawPackets_ = false;
    std::int64_t samplesDecoded_ = 0;
    int consecutiveBadData_ = 0;
    int lastError_ = 0;
};

}  // namespace tandrel::platform
