/*
 * Tests ImportedMediaSupport. localPath turns only local file URLs into a decoded filesystem path.
 * isSupportedMediaURL accepts a path only when type detection calls it audio or video, either
 * directly or through an ancestor type, and it turns away playlists and media links.
 * FakeMediaTypeDetection supplies each type and its ancestors, either by extension or by exact
 * path.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Transcription/ImportedMediaSupport.h"
#include "doubles/Transcription/FakeMediaTypeDetection.h"

using namespace tandrel;
using namespace tandrel::testing;

namespace {

TEST(ImportedMediaSupport, TakesOnlyLocalFileURLs) {
    struct Case {
        std::string url;
        std::optional<std::string> path;
    };
    // The scheme is case-insensitive, an empty host and "localhost" both count as local, percent
    // escapes are decoded, and query and fragment are dropped. Other hosts, an encoded NUL, a
    // malformed escape, a relative path and a bare path all give nullopt.
    const std::vector<Case> cases = {
        {"file:///home/me/talk.mp3", "/home/me/talk.mp3"},
        {"FILE://localhost/home/me/a%20b%23c.m4a", "/home/me/a b#c.m4a"},
        {"file:/home/me/x.wav", "/home/me/x.wav"},
        {"file:///home/me/x.wav?query#fragment", "/home/me/x.wav"},
        {"https://example.com/talk.mp3", std::nullopt},
        {"file://server/share/talk.mp3", std::nullopt},
        {"file:///home/me/evil%00.mp3", std::nullopt},
        {"file:///home/me/bad%zz.mp3", std::nullopt},
        {"file:talk.mp3", std::nullopt},
        {"/home/me/talk.mp3", std::nullopt},
    };
    for (auto& c : cases) {
        auto path = ImportedMediaSupport::localPath(c.url);
        if (c.path) {
            ASSERT_TRUE(path) << c.url;
            EXPECT_EQ(path->string(), *c.path) << c.url;
        } else {
            EXPECT_FALSE(path) << c.url;
        }
    }
}

TEST(ImportedMediaSupport, AcceptsWhatTheDesktopCallsAudioOrVideoButNoPlaylists) {
    FakeMediaTypeDetection detection;
    // Each entry is a type plus its ancestor types; the ancestors are what make "/m/sound" count
    // as audio.
    detection.byExtension[".m4a"] = {"audio/mp4", {"audio/x-generic"}};
    detection.byExtension[".mkv"] = {"video/x-matroska", {"application/x-matroska"}};
    detection.byExtension[".m3u"] = {"audio/x-mpegurl", {"text/plain"}};
    detection.byExtension[".txt"] = {"text/plain", {"application/octet-stream"}};
    detection.byPath["/m/sound"] = {"application/x-custom-sound", {"audio/x-generic"}};
    detection.byPath["/m/container"] = {"application/x-matroska", {}};
    detection.byPath["/m/list.pls"] = {"audio/x-scpls", {}};
    // A media link whose ancestor is a video type must still be refused.
    detection.byPath["/m/link.qtl"] = {"application/x-quicktime-media-link", {"video/quicktime"}};
    ImportedMediaSupport support(detection);

    struct Case {
        std::string url;
        bool supported;
    };
    const std::vector<Case> cases = {
        {"file:///m/talk.m4a", true},
        {"file:///m/film.mkv", true},
        {"file:///m/sound", true},       // audio through an ancestor type
        {"file:///m/container", false},  // a container the desktop calls neither audio nor video
        {"file:///m/notes.txt", false},
        {"file:///m/unknown.xyz", false},  // no type at all
        {"file:///m/list.m3u", false},     // playlists are not media
        {"file:///m/list.pls", false},
        {"file:///m/link.qtl", false},
        {"https://example.com/a.m4a", false},  // not local
    };
    // The non-local URL is refused before type detection, since no detection entry could apply to
    // it.
    for (auto& c : cases) EXPECT_EQ(support.isSupportedMediaURL(c.url), c.supported) << c.url;
}

}  // namespace
