#include "Transcription/SpeechTranscriptionSupport.h"

#include "Transcription/TranscriptText.h"
#include "Transcription/TranscriptionError.h"

namespace tandrel {

SpeechTranscriptionSupport::SpeechTranscriptionSupport(SpeechRecognition& recognition,
                                                       SpeechAudioConverterFactory& converters, UserLocale& locale,
                                                       SettingsManager& settings)
    : recognition_(recognition), converters_(converters), locale_(locale), settings_(settings) {}

std::shared_ptr<SpeechTranscriber> SpeechTranscriptionSupport::makeTranscriber(TranscriberPreset preset) {
    if (!recognition_.isAvailable()) throw TranscriptionError::unavailable();
    auto current = locale_.identifier();
    auto locale = recognition_.supportedLocale(current);
    if (!locale) throw TranscriptionError::unsupportedLocale(current);
    auto transcriber = recognition_.makeTranscriber(*locale, preset);
    recognition_.installAssets(*transcriber);
    return transcriber;
}

AnalysisContext SpeechTranscriptionSupport::analysisContext() const {
    return analysisContext(settings_.transcriptionGlossary());
}

AnalysisContext SpeechTranscriptionSupport::analysisContext(std::string_view glossaryText) {
    AnalysisContext context;
    auto terms = glossaryTerms(glossaryText);
    if (!terms.empty()) context.contextualStrings[AnalysisContext::Tag::general] = std::move(terms);
    return context;
}

}  // namespace tandrel
