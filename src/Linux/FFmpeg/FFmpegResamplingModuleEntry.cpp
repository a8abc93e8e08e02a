// The entry of the FFmpeg resampling module: built only into the module, never into the
// program.
#include "Linux/FFmpeg/FFmpegModule.h"
#include "Linux/FFmpeg/SwrPcmConverter.h"

namespace tandrel::platform {
namespace {

class FFmpegResampling final : public FFmpegResamplingModule {
public:
    std::unique_ptr<AudioFormatConverterFactory> makePcmConverters() override {
        return std::make_unique<SwrPcmConverterFactory>();
    }
};

}  // namespace
}  // namespace tandrel::platform

extern "C" tandrel::platform::FFmpegResamplingModule* tandrelFFmpegResamplingModule() {
    static tandrel::platform::FFmpegResampling resampling;
    return &resampling;
}
