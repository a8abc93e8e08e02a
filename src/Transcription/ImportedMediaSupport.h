#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "Platform/MediaTypeDetection.h"

namespace tandrel {

// Which dropped files are offered for transcription: local files that the desktop
// calls audio or video; playlists are not media.
class ImportedMediaSupport {
public:
    explicit ImportedMediaSupport(MediaTypeDetection& detection);

    // True when `url` is a file URL of a local audio or video file.
    bool isSupportedMediaURL(std::string_view url);
    bool isSupportedMediaFile(const std::filesystem::path& path);
    // isSupportedMediaURL as far as the URL and the file's name decide it, without
    // reading the file; none when only the content can tell.
    std::optional<bool> isSupportedMediaURLByName(std::string_view url);

    // The local path of a "file:" URL (host empty or "localhost", percent-decoded);
    // none for any other URL.
    static std::optional<std::filesystem::path> localPath(std::string_view url);
    // The "file:" URL of an absolute local path, percent-encoded, so that files named
    // on the command line take the same way as dropped ones.
    static std::string fileURL(const std::filesystem::path& path);
    static bool isAudioOrVideo(const MediaType& type);
    static bool isPlaylist(std::string_view mimeType);

private:
    MediaTypeDetection& detection_;
};

}  // namespace tandrel
