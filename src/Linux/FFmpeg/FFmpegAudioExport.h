#pragma once

#include <memory>

#include "Linux/FFmpeg/FFmpegInput.h"
#include "Platform/MediaFiles.h"

namespace tandrel::platform {

// The audio track in an M4A file, written through the destination file: copied as it
// is when it is AAC already and the M4A muxer takes its packets, else re-encoded as
// AAC (FFmpeg's own encoder), mono or stereo, at the source rate when AAC has it.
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
