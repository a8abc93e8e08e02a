/*
 * Resamples incoming speech buffers to the analyzer's sample rate. It uses a converter from the
 * factory that is created on first need and replaced whenever the input rate changes.
 */
#include "Transcription/PCMAnalyzerInputConverter.h"

#include <cmath>

#include "Transcription/TranscriptionError.h"

namespace tandrel {

PCMAnalyzerInputConverter::PCMAnalyzerInputConverter(SpeechAudioFormat analyzerFormat,
                                                     SpeechAudioConverterFactory& factory)
    : analyzerFormat_(analyzerFormat), factory_(factory) {}

std::optional<SpeechAudioBuffer> PCMAnalyzerInputConverter::convert(const SpeechAudioBuffer& buffer) {
    if (buffer.sampleRate == analyzerFormat_.sampleRate) return buffer;

    if (!converter_ || converter_->inputSampleRate() != buffer.sampleRate) {
        // Resetting first means that if the factory fails and this throws, no converter for the
        // old rate remains, and the next buffer tries again.
        converter_.reset();
        auto converter = factory_.makeConverter(buffer.sampleRate, analyzerFormat_);
        if (!converter) throw TranscriptionError::audioConversionUnavailable();
        converter_ = std::move(converter);
    }

    double ratio = static_cast<double>(analyzerFormat_.sampleRate) / static_cast<double>(buffer.sampleRate);
    // This leaves room for the resampled frames plus one: 1024 frames converted from 48000 Hz to
    // 16000 Hz give ceil(341.33) + 1 = 343.
    auto capacity = static_cast<std::size_t>(std::ceil(ratio * static_cast<double>(buffer.frameLength()))) + 1;
    auto output = converter_->convert(buffer, capacity);
    if (output.samples.empty()) return std::nullopt;
    // The output is stamped with the analyzer's rate, so callers see the target format.
    output.sampleRate = analyzerFormat_.sampleRate;
    return output;
}

}  // namespace tandrel
