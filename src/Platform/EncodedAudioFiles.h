#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>

namespace tandrel {

// How a compressed recording is encoded.
struct EncodedAudioSettings {
    int sampleRate = 48000;
    int channelCount = 1;
    int bitRate = 96000;
};

// A compressed audio file being written from 16-bit PCM. One thread at a time. Every
// failure throws tandrel::Error with its reason; a file whose writer died keeps what
// was written before (it is written in fragments).
class EncodedAudioFile {
public:
    virtual ~EncodedAudioFile() = default;
    virtual void write(std::span<const std::int16_t> samples) = 0;
    // Encodes what is buffered and completes the file; throws when that fails.
    virtual void finish() = 0;
    virtual const std::filesystem::path& path() const = 0;
};

// Creates M4A (AAC) files in the private temporary directory, owner-only.
class EncodedAudioFileFactory {
public:
    virtual ~EncodedAudioFileFactory() = default;
    // Throws tandrel::Error when the file cannot be created; nothing is left behind.
    virtual std::unique_ptr<EncodedAudioFile> create(std::string_view fileName,
                                                     const EncodedAudioSettings& settings) = 0;
    // Removes a file this factory created.
    virtual void remove(const std::filesystem::path& path) = 0;
};

}  // namespace tandrel
