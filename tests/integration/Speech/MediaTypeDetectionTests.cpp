#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>

#include "Linux/FFmpeg/FFmpegMediaFiles.h"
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

TEST(MediaTypeDetection, AcceptsAudioAndVideoAsTheDesktopNamesThemButNoPlaylists) {
    auto& files = SpeechMedia::shared();
    platform::QtMediaTypeDetection detection;
    ImportedMediaSupport support(detection);
    // `byName`: what the URL and the name decide without reading the file (none: only
    // the content can tell); never other than the full check.
    struct Case {
        std::string url;
        bool supported;
        std::optional<bool> byName;
    };
    const std::vector<Case> cases = {
        {fileURL(files.wav), true, true},
        {fileURL(files.mp3), true, true},
        {fileURL(files.movie), true, true},
        {fileURL(files.videoOnly), true, true},
        {fileURL(files.quotedName), true, true},
        {fileURL(files.emptyM4a), true, true},  // no content to go by: the name decides
        {fileURL(files.folder / "not-there.mp3"), true, true},
        // The desktop goes by a name it knows; reading them fails in their windows.
        {fileURL(files.textAsM4a), true, true},
        {fileURL(files.concatAsMp3), true, true},
        // Playlist names fit several types: the content settles them.
        {fileURL(files.m3uPlaylist), false, std::nullopt},
        {fileURL(files.hlsPlaylist), false, std::nullopt},
        {fileURL(files.folder / "notes.txt"), false, false},
        {fileURL(files.unknownBytes), false, std::nullopt},
        {fileURL(files.folder / "no-extension"), false, std::nullopt},
        {"https://example.com/speech.mp3", false, false},
    };
    for (auto& c : cases) {
        EXPECT_EQ(support.isSupportedMediaURL(c.url), c.supported) << c.url;
        EXPECT_EQ(support.isSupportedMediaURLByName(c.url), c.byName) << c.url;
    }
    EXPECT_FALSE(support.isSupportedMediaURL(fileURL(files.folder.path())));
}

// A hand-over names files by path: a folder or a pipe with an audio name is no audio,
// by its name as by its content, and is told so without opening it (a pipe would wait
// for a writer).
TEST(MediaTypeDetection, AFolderOrPipeWithAnAudioNameIsNoAudio) {
    ScratchFolder folder;
    std::ofstream(folder / "talk.wav") << "RIFF";
    std::filesystem::create_directory(folder / "folder.wav");
    ASSERT_EQ(mkfifo((folder / "pipe.wav").c_str(), 0600), 0);
    platform::QtMediaTypeDetection detection;
    ImportedMediaSupport support(detection);
    struct Case {
        const char* name;
        bool supported;
    };
    const Case cases[] = {{"talk.wav", true}, {"folder.wav", false}, {"pipe.wav", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto url = fileURL(folder / c.name);
        auto answers = std::async(std::launch::async, [&] {
            return std::pair(support.isSupportedMediaURLByName(url), support.isSupportedMediaURL(url));
        });
        if (answers.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // A reader waits on the pipe: a writer's open lets it go on.
            int writer = open((folder / c.name).c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) close(writer);
            ADD_FAILURE() << "the check waited on the file";
        }
        auto [byName, byContent] = answers.get();
        EXPECT_EQ(byName, std::optional<bool>(c.supported));
        EXPECT_EQ(byContent, c.supported);
    }
}

// One second of sound, and of a picture for the video containers, in each common
// container, made with ffmpeg.
TEST(MediaTypeDetection, EveryCommonContainerThatFFmpegReadsIsAccepted) {
    ScratchFolder folder;
    const std::vector<std::string> tone = {"-f", "lavfi", "-i", "sine=frequency=440:duration=1"};
    const std::vector<std::string> picture = {"-f", "lavfi", "-i", "color=c=blue:s=160x120:r=10:d=1"};
    struct Case {
        std::string name;
        std::vector<std::string> sources;
        std::vector<std::string> codecs;
    };
    const std::vector<Case> cases = {
        {"tone.mp3", tone, {"-c:a", "libmp3lame"}},
        {"tone.m4a", tone, {"-c:a", "aac"}},
        {"tone.aac", tone, {"-c:a", "aac", "-f", "adts"}},
        {"tone.opus", tone, {"-c:a", "libopus"}},
        {"opus.ogg", tone, {"-c:a", "libopus"}},
        {"vorbis.ogg", tone, {"-c:a", "libvorbis"}},
        {"tone.flac", tone, {"-c:a", "flac"}},
        {"tone.wav", tone, {"-c:a", "pcm_s16le"}},
        {"film.webm", picture, {"-c:v", "libvpx", "-c:a", "libopus"}},
        {"film.mkv", picture, {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"}},
        {"film.mp4", picture, {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"}},
        {"film.mov", picture, {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"}},
        {"film.avi", picture, {"-c:v", "mpeg4", "-c:a", "libmp3lame"}},
    };
    platform::QtMediaTypeDetection detection;
    ImportedMediaSupport support(detection);
    platform::FFmpegMediaFiles media;
    for (auto& c : cases) {
        auto path = folder / c.name;
        std::vector<std::string> command = {"ffmpeg", "-nostdin", "-loglevel", "error"};
        command.insert(command.end(), c.sources.begin(), c.sources.end());
        if (c.sources != tone) command.insert(command.end(), tone.begin(), tone.end());
        command.insert(command.end(), c.codecs.begin(), c.codecs.end());
        command.push_back(path.string());
        ASSERT_TRUE(runProgram(command)) << c.name;

        EXPECT_EQ(media.asset(path)->loadAudioTrackCount(), 1u) << c.name << ": FFmpeg reads its sound";
        auto type = detection.typeOf(path);
        EXPECT_TRUE(support.isSupportedMediaURL(fileURL(path))) << c.name << " is " << (type ? type->name : "no type");
    }
}

}  // namespace
