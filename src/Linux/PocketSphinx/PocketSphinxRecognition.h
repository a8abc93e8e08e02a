#pragma once

#include <filesystem>

#include "Linux/PocketSphinx/PocketSphinxDecoderShelf.h"
#include "Linux/PocketSphinx/PocketSphinxModel.h"
#include "Platform/SpeechRecognition.h"

namespace tandrel::platform {

// On-device recognition with pocketsphinx: US English for every English locale and for
// C/POSIX, 16 kHz input, one decoder per analyzer at a time, the last one kept a while
// for the next analyzer. Its assets are the model files the
// Debian package installs; "installing" them checks that they are there.
class PocketSphinxRecognition final : public SpeechRecognition {
public:
    explicit PocketSphinxRecognition(
        PocketSphinxModel model = PocketSphinxModel::englishUS(),
        std::chrono::steady_clock::duration decodersKeptFor = PocketSphinxDecoderShelf::defaultKeptFor);

    bool isAvailable() override { return true; }
    std::optional<std::string> supportedLocale(std::string_view localeIdentifier) override;
    std::shared_ptr<SpeechTranscriber> makeTranscriber(const std::string& locale, TranscriberPreset preset,
                                                       const SpeechAudioSource& source) override;
    void installAssets(SpeechTranscriber& transcriber) override;
    std::optional<SpeechAudioFormat> bestAvailableAudioFormat(SpeechTranscriber& transcriber) override;
    std::unique_ptr<SpeechAnalyzer> makeAnalyzer(std::shared_ptr<SpeechTranscriber> transcriber) override;

    const PocketSphinxDecoderShelf& decoderShelf() const { return *shelf_; }

private:
    PocketSphinxModel model_;
    std::shared_ptr<PocketSphinxDecoderShelf> shelf_;
};

}  // namespace tandrel::platform
