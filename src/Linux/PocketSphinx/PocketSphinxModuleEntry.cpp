// The entry of the PocketSphinx module: built only into the module, never into the program.
#include "Linux/PocketSphinx/PocketSphinxModule.h"
#include "Linux/PocketSphinx/PocketSphinxRecognition.h"
#include "Linux/PocketSphinx/SwrSpeechAudioConverter.h"

namespace tandrel::platform {
namespace {

class PocketSphinxAdapters final : public PocketSphinxModule {
public:
    std::unique_ptr<SpeechRecognition> makeRecognition() override {
        return std::make_unique<PocketSphinxRecognition>();
    }
    std::unique_ptr<SpeechAudioConverterFactory> makeSpeechConverters() override {
        return std::make_unique<SwrSpeechAudioConverterFactory>();
    }
};

}  // namespace
}  // namespace tandrel::platform

extern "C" tandrel::platform::PocketSphinxModule* tandrelPocketSphinxModule() {
    static tandrel::platform::PocketSphinxAdapters adapters;
    return &adapters;
}
