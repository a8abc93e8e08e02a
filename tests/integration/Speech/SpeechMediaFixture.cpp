/*
 * Builds one set of test media per program in a single scratch folder. A synthesized sentence is
 * converted by sox and ffmpeg into several containers, and beside them sit files whose names or
 * contents mislead. shared() hands out the one instance, and its constructor runs each tool in
 * turn, deriving every later file from the WAV and throwing as soon as a tool fails.
 */
#include "SpeechMediaFixture.h"

#include <fstream>
#include <stdexcept>

namespace tandrel::testing {

namespace {

std::filesystem::path writeFile(const ScratchFolder& folder, const std::string& name, const std::string& content) {
    auto path = folder / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

// Overwrites the payload of the file's media data box, leaving its index intact.
void breakAudioData(const std::filesystem::path& path) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(file)), {});
    // The four bytes before the first "mdat" are read as the box's big-endian size, which counts
    // its 8-byte header. For example, size bytes 00 00 01 00 before "mdat" at offset 40 give 256,
    // so bytes 44 to 291 are overwritten, stopping early at the end of the file.
    auto box = content.find("mdat");
    if (box == std::string::npos || box < 4) throw std::runtime_error("no media data in " + path.string());
    std::size_t size = 0;
    for (std::size_t i = box - 4; i < box; ++i) size = size * 256 + static_cast<unsigned char>(content[i]);
    for (std::size_t i = box + 4; i < box - 4 + size && i < content.size(); ++i) {
        content[i] = static_cast<char>((i * 37 + 11) % 256);
    }
    file.seekp(0);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
}

void make(const std::vector<std::string>& command) {
    // The error names only the program, the first element of the command.
    if (!runProgram(command)) throw std::runtime_error("could not make test media with " + command.front());
}

}  // namespace

const SpeechMedia& SpeechMedia::shared() {
    // A function-local static is built on the first call only, and if the constructor throws, the
    // next call tries again.
    static const SpeechMedia media;
    return media;
}

SpeechMedia::SpeechMedia() {
    auto spoken = synthesizeSpeech(folder, "spoken", "slt", sentence);
    wav = folder / "speech.wav";
    // Resamples the speech to 44.1 kHz stereo with 0.3 s of silence before and 0.5 s after; the
    // MP3, movie, M4A and quoted copy are all made from this WAV, so it comes first.
    make({"sox", spoken.string(), "-r", "44100", "-c", "2", wav.string(), "pad", "0.3", "0.5"});
    mp3 = folder / "speech.mp3";
    make({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", wav.string(), "-c:a", "libmp3lame", "-b:a", "96k",
          mp3.string()});
    movie = folder / "clip.mp4";
    // The colour source has no duration, so -shortest is what ends the clip with the audio.
    make({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "color=c=blue:s=160x120:r=10", "-i",
          wav.string(), "-shortest", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", movie.string()});
    videoOnly = folder / "video-only.mp4";
    make({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "color=c=blue:s=160x120:r=10:d=2", "-c:v",
          "libx264", "-pix_fmt", "yuv420p", "-an", videoOnly.string()});
    textAsM4a = writeFile(folder, "notes.m4a", "Meeting notes: these are words, not audio.\n");
    emptyM4a = writeFile(folder, "empty.m4a", "");
    brokenM4a = folder / "broken.m4a";
    make({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", wav.string(), "-c:a", "aac", brokenM4a.string()});
    breakAudioData(brokenM4a);
    quotedName = folder / "it's a \"quoted\" name.wav";
    std::filesystem::copy_file(wav, quotedName);
    // The HLS playlist, concat script and M3U name speech.wav by a bare name, relative to their
    // own folder, where the WAV lies.
    hlsPlaylist =
        writeFile(folder, "list.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nspeech.wav\n#EXT-X-ENDLIST\n");
    concatAsMp3 = writeFile(folder, "joined.mp3", "ffconcat version 1.0\nfile speech.wav\n");
    m3uPlaylist = writeFile(folder, "playlist.m3u", "#EXTM3U\nspeech.wav\n");
    std::string bytes;
    for (int i = 0; i < 4096; ++i) bytes += static_cast<char>((i * 7 + 3) % 251);
    unknownBytes = writeFile(folder, "unknown.xyz", bytes);
}

}  // namespace tandrel::testing
