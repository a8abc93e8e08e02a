#pragma once

#include <memory>

#include "Linux/FFmpeg/FFmpegInput.h"
#include "Platform/MediaFiles.h"

namespace tandrel::platform {

// The audio track re-encoded as AAC (FFmpeg's own encoder) in an M4A file: mono or
// stereo, at the source rate when AAC has it, written through the destination file.
class FFmpegAudioExportSession final : public AudioExportSession {
public:
    FFmpegAudioExportSession(std::unique_ptr<FFmpegInput> input, int streamIndex);

    void exportAudio(WritableFile& destination, std::stop_token stop) override;

    // Whether this FFmpeg can write AAC in M4A at all.
    static bool isSupported();

private:
    std::unique_ptr<FFmpegInput> input_;
    int stream_;
};

}  // namespace tandrel::platform
