/*
 * Decides which dropped or named files are offered for transcription. A URL must be a file URL
 * naming a local absolute path. Its media type, which detection_ finds by name or by content, must
 * be audio or video without being a playlist. localPath and fileURL convert between URLs and paths
 * with percent-encoding, so paths from the command line go through the same URL checks.
 */
#include "Transcription/ImportedMediaSupport.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace tandrel {

namespace {

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes %XX escapes byte by byte. A '%' without two hex digits after it, or one that decodes to
// a NUL byte, rejects the whole text, so "ab%4" fails while "%20" gives a space.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        int high = hexValue(text[i + 1]);
        int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        char c = static_cast<char>(high * 16 + low);
        if (c == '\0') return std::nullopt;
        out += c;
        i += 2;
    }
    return out;
}

}  // namespace

ImportedMediaSupport::ImportedMediaSupport(MediaTypeDetection& detection) : detection_(detection) {}

std::optional<std::filesystem::path> ImportedMediaSupport::localPath(std::string_view url) {
    auto colon = url.find(':');
    // The scheme is compared without case, so "FILE:" passes too.
    if (colon == std::string_view::npos || !equalsIgnoringCase(url.substr(0, colon), "file")) return std::nullopt;
    auto rest = url.substr(colon + 1);
    // Query and fragment are cut off before decoding, so an encoded "%3F" stays in the path as
    // '?'.
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (startsWith(rest, "//")) {
        rest.remove_prefix(2);
        auto slash = rest.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        auto host = rest.substr(0, slash);
        if (!host.empty() && !equalsIgnoringCase(host, "localhost")) return std::nullopt;
        rest.remove_prefix(slash);
    }
    // Relative forms such as "file:a.wav" are refused, so only absolute paths pass.
    if (!startsWith(rest, "/")) return std::nullopt;
    auto path = percentDecoded(rest);
    if (!path) return std::nullopt;
    return std::filesystem::path(*path);
}

std::string ImportedMediaSupport::fileURL(const std::filesystem::path& path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    // Each byte of the path other than unreserved ASCII and '/' becomes %XX with upper-case hex. A
    // space turns into "%20", and each byte of a multi-byte UTF-8 character is encoded on its own.
    for (unsigned char c : path.string()) {
        bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (alphanumeric || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 0x0F];
        }
    }
    return url;
}

bool ImportedMediaSupport::isPlaylist(std::string_view mimeType) {
    static constexpr std::array<std::string_view, 14> playlists = {
        "audio/x-mpegurl",
        "application/vnd.apple.mpegurl",
        "video/vnd.mpegurl",
        "audio/x-scpls",
        "audio/x-ms-asx",
        "application/xspf+xml",
        "audio/x-iriver-pla",
        "application/vnd.ms-wpl",
        "application/x-quicktime-media-link",
        "text/x-mrml",
        "application/ram",
        "application/x-cue",
        "application/dash+xml",
        "application/smil+xml",
    };
    return std::find(playlists.begin(), playlists.end(), mimeType) != playlists.end();
}

bool ImportedMediaSupport::isAudioOrVideo(const MediaType& type) {
    // Playlists are checked first, on the type and on every ancestor, since some of them, like
    // "audio/x-mpegurl", would otherwise pass as audio.
    if (isPlaylist(type.name)) return false;
    for (auto& ancestor : type.ancestors) {
        if (isPlaylist(ancestor)) return false;
    }
    auto isMedia = [](std::string_view name) { return startsWith(name, "audio/") || startsWith(name, "video/"); };
    // A type counts as media when it or any of its ancestors lies under audio/ or video/.
    return isMedia(type.name) || std::any_of(type.ancestors.begin(), type.ancestors.end(), isMedia);
}

bool ImportedMediaSupport::isSupportedMediaURL(std::string_view url) {
    auto path = localPath(url);
    return path && isSupportedMediaFile(*path);
}

std::optional<bool> ImportedMediaSupport::isSupportedMediaURLByName(std::string_view url) {
    auto path = localPath(url);
    // A URL that is not a local file is a definite no. Only a name that the detector cannot type
    // leaves the answer to the file's content.
    if (!path) return false;
    auto type = detection_.typeFromName(*path);
    if (!type) return std::nullopt;
    return isAudioOrVideo(*type);
}

bool ImportedMediaSupport::isSupportedMediaFile(const std::filesystem::path& path) {
    auto type = detection_.typeOf(path);
    return type && isAudioOrVideo(*type);
}

}  // namespace tandrel
