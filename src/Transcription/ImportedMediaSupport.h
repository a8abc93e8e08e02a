#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "Platform/MediaTypeDetection.h"

namespace tandrel {

// Which dropped files are offered for transcription: local audio and video files,
// known by their content, else by their extension; playlists are not media.
class ImportedMediaSupport {
public:
    explicit ImportedMediaSupport(MediaTypeDetection& detection);

    // True when `url` is a file URL of a local audio or video file.
    bool isSupportedMediaURL(std::string_view url);
    bool isSupportedMediaFile(const std::filesystem::path& path);

    // The local path of a "file:" URL (host empty or "localhost", percent-decoded);
    // none for any other URL.
    static std::optional<std::filesystem::path> localPath(std::string_view url);
    static bool isAudioOrVideo(const MediaType& type);
    static bool isPlaylist(std::string_view mimeType);

private:
    MediaTypeDetection& detection_;
};

}  // namespace tandrel
