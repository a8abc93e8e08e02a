#pragma once

#include <memory>
#include <optional>

#include "Platform/SpeechAudio.h"
#include "Platform/SpeechAudioConverter.h"

namespace tandrel {

// Brings incoming buffers to the analyzer's format. Buffers already in it pass
// unchanged; others go through one converter, kept while their rate stays the same.
class PCMAnalyzerInputConverter {
public:
    PCMAnalyzerInputConverter(SpeechAudioFormat analyzerFormat, SpeechAudioConverterFactory& factory);

    // The analyzer input made from `buffer`; none when the conversion gives no frames.
    // Throws TranscriptionError::audioConversionUnavailable or the conversion's error.
    std::optional<SpeechAudioBuffer> convert(const SpeechAudioBuffer& buffer);

    const SpeechAudioFormat& analyzerFormat() const { return analyzerFormat_; }

private:
    SpeechAudioFormat analyzerFormat_;
    SpeechAudioConverterFactory& factory_;
    std::unique_ptr<SpeechAudioConverter> converter_;
};

}  // namespace tandrel
