/*
 * Wraps the FFmpeg and resampling modules in ports that load a module and make the real adapter
 * only at their first call. Each port holds a MadeOnFirstUse built from a lambda over a
 * ProgramModule, so loading and making both happen inside get(). A failure to load reaches callers
 * as tandrel::Error from the media and M4A calls, as an UnreadableAsset from asset(), and as null
 * or nullopt from the converter and the sound decoder. The ports and the decoder refer to this
 * object's modules, so it must outlive all of them.
 */
#include "Linux/FFmpeg/FFmpegOnFirstUse.h"

namespace tandrel::platform {

namespace {

// "Tandrel cannot <purpose>: ..."
constexpr const char* purpose = "read or write audio files";

// An asset of a module that did not load: it fails when it is first read, as the port
// promises, not when it is made.
class UnreadableAsset final : public MediaAsset {
public:
    explicit UnreadableAsset(std::string reason) : reason_(std::move(reason)) {}
    std::size_t loadAudioTrackCount() override { throw Error(reason_); }
    std::unique_ptr<AudioExportSession> makeExportSession() override { return nullptr; }

private:
    std::string reason_;
};

}  // namespace

class FFmpegOnFirstUse::MediaFilesPort final : public MediaFiles {
public:
    // The lambda holds module by reference, and module_ is declared before mediaFiles_, so it
    // exists when the port is built and is destroyed after it.
    explicit MediaFilesPort(ProgramModule<FFmpegModule>& module)
        : files_([&module] { return module.get().makeMediaFiles(); }) {}

    std::unique_ptr<AudioFileReader> openAudioFile(const std::filesystem::path& path) override {
        return files_.get().openAudioFile(path);
    }
    std::unique_ptr<MediaAsset> asset(const std::filesystem::path& path) override {
        try {
            return files_.get().asset(path);
        } catch (const Error& error) {
            // The reason is copied into the asset, which throws it from loadAudioTrackCount, so
            // creating an asset never fails.
            return std::make_unique<UnreadableAsset>(error.what());
        }
    }

private:
    MadeOnFirstUse<MediaFiles> files_;
};

class FFmpegOnFirstUse::PcmConvertersPort final : public AudioFormatConverterFactory {
public:
    explicit PcmConvertersPort(ProgramModule<FFmpegResamplingModule>& module)
        : converters_([&module] { return module.get().makePcmConverters(); }) {}

    // Asked on audio threads too, where nothing may throw: without the module no
    // conversion is possible.
    std::unique_ptr<AudioFormatConverter> makeConverter(const AudioStreamFormat& from,
                                                        const AudioStreamFormat& to) override {
        try {
            return converters_.get().makeConverter(from, to);
        } catch (const Error&) {
            return nullptr;
        }
    }

    // This forces both loading the module and making the factory, so a failure throws here rather
    // than returning null on an audio thread.
    void prepare() { converters_.get(); }

private:
    MadeOnFirstUse<AudioFormatConverterFactory> converters_;
};

class FFmpegOnFirstUse::M4AFilesPort final : public EncodedAudioFileFactory {
public:
    M4AFilesPort(ProgramModule<FFmpegModule>& module, std::vector<TemporaryFiles*> folders)
        : files_([&module, folders = std::move(folders)] { return module.get().makeM4AFiles(folders); }) {}

    std::unique_ptr<EncodedAudioFile> create(std::string_view fileName, const EncodedAudioSettings& settings) override {
        return files_.get().create(fileName, settings);
    }
    void remove(const std::filesystem::path& path) override { files_.get().remove(path); }

private:
    MadeOnFirstUse<EncodedAudioFileFactory> files_;
};

// Both modules come before the ports in the initializer list and in the member order, because the
// ports' constructors take references to them.
FFmpegOnFirstUse::FFmpegOnFirstUse()
    : module_(FFmpegModule::fileName, FFmpegModule::entry, purpose),
      resamplingModule_(FFmpegResamplingModule::fileName, FFmpegResamplingModule::entry, "convert recorded audio"),
      mediaFiles_(std::make_unique<MediaFilesPort>(module_)),
      pcmConverters_(std::make_unique<PcmConvertersPort>(resamplingModule_)) {}

FFmpegOnFirstUse::~FFmpegOnFirstUse() = default;

MediaFiles& FFmpegOnFirstUse::mediaFiles() { return *mediaFiles_; }

AudioFormatConverterFactory& FFmpegOnFirstUse::pcmConverters() { return *pcmConverters_; }

void FFmpegOnFirstUse::preloadConverters() { pcmConverters_->prepare(); }

std::unique_ptr<EncodedAudioFileFactory> FFmpegOnFirstUse::m4aFiles(std::vector<TemporaryFiles*> folders) {
    // Each call makes a new port over the same module_, carrying its own folder list.
    return std::make_unique<M4AFilesPort>(module_, std::move(folders));
}

std::function<std::optional<DecodedSound>(const std::filesystem::path&)> FFmpegOnFirstUse::soundDecoder() {
    return [this](const std::filesystem::path& file) -> std::optional<DecodedSound> {
        try {
            // A load failure gives nullopt, the same result decodeSoundFile gives for an
            // unreadable file, so callers cannot tell the two apart.
            return module_.get().decodeSoundFile(file);
        } catch (const Error&) {
            return std::nullopt;
        }
    };
}

}  // namespace tandrel::platform
