#include <gtest/gtest.h>

#include "Linux/Qt/QtMediaTypeDetection.h"
#include "SpeechMediaFixture.h"
#include "Transcription/ImportedMediaSupport.h"

using namespace tandrel;
using namespace tandrel::testing;

namespace {

std::string fileURL(const std::filesystem::path& path) {
    std::string url = "file://";
    for (unsigned char c : path.string()) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.') {
            url += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            url += escaped;
        }
    }
    return url;
}

TEST(MediaTypeDetection, AcceptsAudioAndVideoByContentThenExtensionButNoPlaylists) {
    auto& files = SpeechMedia::shared();
    platform::QtMediaTypeDetection detection;
    ImportedMediaSupport support(detection);
    struct Case {
        std::string url;
        bool supported;
    };
    const std::vector<Case> cases = {
        {fileURL(files.wav), true},
        {fileURL(files.mp3), true},
        {fileURL(files.movie), true},
        {fileURL(files.videoOnly), true},
        {fileURL(files.quotedName), true},
        {fileURL(files.emptyM4a), true},  // no content to go by: the extension decides
        {fileURL(files.folder / "not-there.mp3"), true},
        {fileURL(files.textAsM4a), false},  // text, whatever its name says
        {fileURL(files.concatAsMp3), false},
        {fileURL(files.m3uPlaylist), false},
        {fileURL(files.hlsPlaylist), false},
        {fileURL(files.unknownBytes), false},
        {fileURL(files.folder.path()), false},
        {"https://example.com/speech.mp3", false},
    };
    for (auto& c : cases) EXPECT_EQ(support.isSupportedMediaURL(c.url), c.supported) << c.url;
}

}  // namespace
