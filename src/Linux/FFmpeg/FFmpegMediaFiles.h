#pragma once

#include "Platform/MediaFiles.h"

namespace tandrel::platform {

// Media files through FFmpeg. A file is readable as audio as it stands when it has an
// audio stream and no video (cover pictures aside); anything else goes through an
// export of its audio track.
class FFmpegMediaFiles final : public MediaFiles {
public:
    std::unique_ptr<AudioFileReader> openAudioFile(const std::filesystem::path& path) override;
    std::unique_ptr<MediaAsset> asset(const std::filesystem::path& path) override;
};

}  // namespace tandrel::platform
