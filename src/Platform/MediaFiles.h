#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>

#include "Platform/SpeechAudio.h"
#include "Platform/TemporaryFiles.h"

namespace tandrel {

// The decoded audio of a local file: mono 16-bit PCM at the file's own sample rate.
class AudioFileReader {
public:
    virtual ~AudioFileReader() = default;
    virtual int sampleRate() const = 0;
    // The next stretch of audio; none at the end. Throws tandrel::Error when the audio
    // cannot be decoded.
    virtual std::optional<SpeechAudioBuffer> read() = 0;
};

class AudioExportSession {
public:
    virtual ~AudioExportSession() = default;
    // Writes the audio track as AAC in an M4A file to `destination`, from its start.
    // Returns early once `stop` is requested, leaving the file incomplete (the caller
    // asks `stop` and removes it). Throws tandrel::Error when the export fails.
    virtual void exportAudio(WritableFile& destination, std::stop_token stop) = 0;
};

// A media file as a whole: its tracks, and the export of its audio.
class MediaAsset {
public:
    virtual ~MediaAsset() = default;
    // The number of audio tracks; throws the loading error when the file cannot be read.
    virtual std::size_t loadAudioTrackCount() = 0;
    // None when the audio cannot be exported.
    virtual std::unique_ptr<AudioExportSession> makeExportSession() = 0;
};

// Local media files only: nothing is fetched from elsewhere and playlists are refused.
class MediaFiles {
public:
    virtual ~MediaFiles() = default;
    // Opens a file that is readable as audio as it stands (audio and no video); throws
    // tandrel::Error otherwise.
    virtual std::unique_ptr<AudioFileReader> openAudioFile(const std::filesystem::path& path) = 0;
    // Never fails: loading happens on first use.
    virtual std::unique_ptr<MediaAsset> asset(const std::filesystem::path& path) = 0;
};

}  // namespace tandrel
