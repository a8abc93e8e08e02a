#pragma once

#include <memory>

#include "Linux/FFmpeg/FFmpegAudioDecoder.h"
#include "Linux/FFmpeg/FFmpegInput.h"
#include "Linux/FFmpeg/FFmpegResources.h"
#include "Platform/MediaFiles.h"

namespace tandrel::platform {

// One audio stream decoded and mixed down to mono PCM16 at the stream's rate.
class FFmpegAudioFileReader final : public AudioFileReader {
public:
    FFmpegAudioFileReader(std::unique_ptr<FFmpegInput> input, int streamIndex);

    int sampleRate() const override { return sampleRate_; }
    std::optional<SpeechAudioBuffer> read() override;

private:
    void configureMixdown(const struct AVFrame& frame);

    std::unique_ptr<FFmpegInput> input_;
    FFmpegAudioDecoder decoder_;
    int sampleRate_;
    ffmpeg::Resampler mixdown_;
    int mixdownFormat_ = -1;
    int mixdownRate_ = 0;
    int mixdownChannels_ = 0;
    bool finished_ = false;
};

}  // namespace tandrel::platform
