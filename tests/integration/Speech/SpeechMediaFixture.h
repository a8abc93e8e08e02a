#pragma once

#include <filesystem>
#include <string>

#include "SpeechTestMedia.h"

namespace tandrel::testing {

// Media made once per test program: one spoken sentence in several containers, and
// files that only look like media.
struct SpeechMedia {
    static constexpr const char* sentence = "Please send the report to my manager before noon.";

    static const SpeechMedia& shared();

    ScratchFolder folder;
    std::filesystem::path wav;  // 44.1 kHz stereo
    std::filesystem::path mp3;
    std::filesystem::path movie;      // H.264 video with AAC audio
    std::filesystem::path videoOnly;  // H.264 video, no audio
    std::filesystem::path textAsM4a;  // text named .m4a
    std::filesystem::path emptyM4a;
    std::filesystem::path brokenM4a;    // AAC in M4A whose audio data is overwritten
    std::filesystem::path quotedName;   // the WAV under a name with quotes and an apostrophe
    std::filesystem::path hlsPlaylist;  // an HLS playlist naming the WAV
    std::filesystem::path concatAsMp3;  // a concat script named .mp3
    std::filesystem::path m3uPlaylist;
    std::filesystem::path unknownBytes;

private:
    SpeechMedia();
};

}  // namespace tandrel::testing
