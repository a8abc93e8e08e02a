/*
 * Two ports stand in for the module's recogniser and converter factory. Each one holds a
 * MadeOnFirstUse whose maker loads the module through the shared module_ and asks it for the
 * object, so the first call made through a port loads the module. The recognition port forwards
 * every call and lets the module's Error through. The converter port turns an Error into a null
 * converter. preload() forces both makers ahead of use.
 */
#include "Linux/PocketSphinx/PocketSphinxOnFirstUse.h"

namespace tandrel::platform {

class PocketSphinxOnFirstUse::RecognitionPort final : public SpeechRecognition {
public:
    // The reference capture relies on module_, which is declared before the ports, being
    // constructed first and destroyed last.
    explicit RecognitionPort(ProgramModule<PocketSphinxModule>& module)
        : recognition_([&module] { return module.get().makeRecognition(); }) {}

    bool isAvailable() override { return recognition_.get().isAvailable(); }
    std::optional<std::string> supportedLocale(std::string_view localeIdentifier) override {
        return recognition_.get().supportedLocale(localeIdentifier);
    }
    std::shared_ptr<SpeechTranscriber> makeTranscriber(const std::string& locale, TranscriberPreset preset,
                                                       const SpeechAudioSource& source) override {
        return recognition_.get().makeTranscriber(locale, preset, source);
    }
    void installAssets(SpeechTranscriber& transcriber) override { recognition_.get().installAssets(transcriber); }
    std::optional<SpeechAudioFormat> bestAvailableAudioFormat(SpeechTranscriber& transcriber) override {
        return recognition_.get().bestAvailableAudioFormat(transcriber);
    }
    std::unique_ptr<SpeechAnalyzer> makeAnalyzer(std::shared_ptr<SpeechTranscriber> transcriber) override {
        return recognition_.get().makeAnalyzer(std::move(transcriber));
    }

    // get() is called only for its side effect: it makes the recogniser now.
    void prepare() { recognition_.get(); }

private:
    MadeOnFirstUse<SpeechRecognition> recognition_;
};

class PocketSphinxOnFirstUse::SpeechConvertersPort final : public SpeechAudioConverterFactory {
public:
    explicit SpeechConvertersPort(ProgramModule<PocketSphinxModule>& module)
        : converters_([&module] { return module.get().makeSpeechConverters(); }) {}

    std::unique_ptr<SpeechAudioConverter> makeConverter(int inputSampleRate, SpeechAudioFormat output) override {
        try {
            return converters_.get().makeConverter(inputSampleRate, output);
        } catch (const Error&) {
            return nullptr;  // no converter without the module
        }
    }

    void prepare() { converters_.get(); }

private:
    MadeOnFirstUse<SpeechAudioConverterFactory> converters_;
};

// Member order matters: the ports keep a reference to module_, so module_ is built before them.
PocketSphinxOnFirstUse::PocketSphinxOnFirstUse()
    : module_(PocketSphinxModule::fileName, PocketSphinxModule::entry, "recognise speech"),
      recognition_(std::make_unique<RecognitionPort>(module_)),
      speechConverters_(std::make_unique<SpeechConvertersPort>(module_)) {}

PocketSphinxOnFirstUse::~PocketSphinxOnFirstUse() = default;

SpeechRecognition& PocketSphinxOnFirstUse::recognition() { return *recognition_; }

SpeechAudioConverterFactory& PocketSphinxOnFirstUse::speechConverters() { return *speechConverters_; }

void PocketSphinxOnFirstUse::preload() {
    // A module that cannot be loaded throws here, before the converters are prepared.
    recognition_->prepare();
    speechConverters_->prepare();
}

}  // namespace tandrel::platform
