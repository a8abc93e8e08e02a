#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "Linux/FFmpeg/FFmpegSoundDecoder.h"
#include "Platform/AudioFormatConverter.h"
#include "Platform/EncodedAudioFiles.h"
#include "Platform/MediaFiles.h"
#include "Platform/TemporaryFiles.h"

namespace tandrel::platform {

// What the FFmpeg module (this folder's adapters in a shared object of their own) makes
// for the program. The program loads it on first use (FFmpegOnFirstUse), so that the
// hundred-odd libraries FFmpeg pulls in are not loaded while it starts. What it makes
// is owned by the caller; the module itself is never unloaded.
class FFmpegModule {
public:
    static constexpr const char* fileName = "tandrel-ffmpeg.so";
    static constexpr const char* entry = "tandrelFFmpegModule";

    virtual ~FFmpegModule() = default;
    virtual std::unique_ptr<MediaFiles> makeMediaFiles() = 0;
    virtual std::unique_ptr<EncodedAudioFileFactory> makeM4AFiles(std::vector<TemporaryFiles*> folders) = 0;
    virtual std::optional<DecodedSound> decodeSoundFile(const std::filesystem::path& file) = 0;
};

// The capture's converter (libswresample alone) in a small module of its own, which a
// dictation started right after the program loads without waiting for the others.
class FFmpegResamplingModule {
public:
    static constexpr const char* fileName = "tandrel-ffmpeg-resampling.so";
    static constexpr const char* entry = "tandrelFFmpegResamplingModule";

    virtual ~FFmpegResamplingModule() = default;
    virtual std::unique_ptr<AudioFormatConverterFactory> makePcmConverters() = 0;
};

}  // namespace tandrel::platform
