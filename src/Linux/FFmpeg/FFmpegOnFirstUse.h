#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Linux/FFmpeg/FFmpegModule.h"
#include "Linux/Posix/ProgramModule.h"

namespace tandrel::platform {

// The FFmpeg adapters as the program uses them: the ports here load the FFmpeg module
// at their first call (or at preload()), not while the program starts. When it cannot
// be loaded each call fails with the reason where the port lets it (media files and
// M4A files throw tandrel::Error); the converters and the sound decoder give none (the
// reason is told where preload() is called).
class FFmpegOnFirstUse {
public:
    FFmpegOnFirstUse();
    ~FFmpegOnFirstUse();
    FFmpegOnFirstUse(const FFmpegOnFirstUse&) = delete;
    FFmpegOnFirstUse& operator=(const FFmpegOnFirstUse&) = delete;

    MediaFiles& mediaFiles();
    AudioFormatConverterFactory& pcmConverters();
    // M4A files created in the first of `folders` where that works.
    std::unique_ptr<EncodedAudioFileFactory> m4aFiles(std::vector<TemporaryFiles*> folders);
    std::function<std::optional<DecodedSound>(const std::filesystem::path&)> soundDecoder();

    // Load the modules ahead of their first use, from any thread; throw tandrel::Error
    // when one cannot be loaded. The converters' module is small and a dictation needs
    // it first (the converter factory is made too, so that no audio thread makes it);
    // the media module serves sounds, imported files and recordings.
    void preloadConverters();
    void preloadMedia() { module_.get(); }

private:
    class MediaFilesPort;
    class PcmConvertersPort;
    class M4AFilesPort;

    ProgramModule<FFmpegModule> module_;
    ProgramModule<FFmpegResamplingModule> resamplingModule_;
    std::unique_ptr<MediaFilesPort> mediaFiles_;
    std::unique_ptr<PcmConvertersPort> pcmConverters_;
};

}  // namespace tandrel::platform
