// The entry of the FFmpeg module: built only into the module, never into the program.
#include "Linux/FFmpeg/FFmpegM4AFiles.h"
#include "Linux/FFmpeg/FFmpegMediaFiles.h"
#include "Linux/FFmpeg/FFmpegModule.h"

namespace tandrel::platform {
namespace {

class FFmpegAdapters final : public FFmpegModule {
public:
    std::unique_ptr<MediaFiles> makeMediaFiles() override { return std::make_unique<FFmpegMediaFiles>(); }
    std::unique_ptr<EncodedAudioFileFactory> makeM4AFiles(std::vector<TemporaryFiles*> folders) override {
        return std::make_unique<FFmpegM4AFiles>(std::move(folders));
    }
    std::optional<DecodedSound> decodeSoundFile(const std::filesystem::path& file) override {
        return platform::decodeSoundFile(file);
    }
};

}  // namespace
}  // namespace tandrel::platform

extern "C" tandrel::platform::FFmpegModule* tandrelFFmpegModule() {
    static tandrel::platform::FFmpegAdapters adapters;
    return &adapters;
}
