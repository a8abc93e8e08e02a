/*
 * Holds what every speech session shares: the platform recogniser, the converter factory, the
 * locale and the settings, all passed in by reference. makeTranscriber checks availability and the
 * locale before it builds a transcriber and installs its assets. prepareAnalyzer lets only one
 * analyzer build at a time across all sessions, using a mutex, a flag and a condition variable.
 * corrections caches one compiled rule set, keyed by the corrections text read from the settings.
 */
#include "Transcription/SpeechTranscriptionSupport.h"

#include "Transcription/TranscriptText.h"
#include "Transcription/TranscriptionError.h"

namespace tandrel {

SpeechTranscriptionSupport::SpeechTranscriptionSupport(SpeechRecognition& recognition,
                                                       SpeechAudioConverterFactory& converters, UserLocale& locale,
                                                       SettingsManager& settings)
    : recognition_(recognition), converters_(converters), locale_(locale), settings_(settings) {}

std::shared_ptr<SpeechTranscriber> SpeechTranscriptionSupport::makeTranscriber(TranscriberPreset preset,
                                                                               const SpeechAudioSource& source) {
    if (!recognition_.isAvailable()) throw TranscriptionError::unavailable();
    auto current = locale_.identifier();
    auto locale = recognition_.supportedLocale(current);
    if (!locale) throw TranscriptionError::unsupportedLocale(current);
    auto transcriber = recognition_.makeTranscriber(*locale, preset, source);
    recognition_.installAssets(*transcriber);
    return transcriber;
}

void SpeechTranscriptionSupport::prepareAnalyzer(SpeechAnalyzer& analyzer, SpeechAudioFormat format,
                                                 std::stop_token stop) {
    {
        std::unique_lock lock(analyzerBuildMutex_);
        // The stop-aware wait returns false when the stop is requested before the building slot is
        // free, so a cancelled session never claims the slot.
        if (!analyzerBuildEnded_.wait(lock, stop, [this] { return !analyzerBuilding_; })) {
            throw TranscriptionCancelled();
        }
        analyzerBuilding_ = true;
    }
    // Clears the flag and then wakes all waiters. Each waiter rechecks the flag under the mutex,
    // so only one of them claims the next build.
    auto endBuild = [this] {
        {
            std::lock_guard lock(analyzerBuildMutex_);
            analyzerBuilding_ = false;
        }
        analyzerBuildEnded_.notify_all();
    };
    try {
        if (stop.stop_requested()) throw TranscriptionCancelled();
        analyzer.prepareToAnalyze(format);
    } catch (...) {
        // The slot is released on every error, cancellation included, so a failed build never
        // blocks later sessions.
        endBuild();
        throw;
    }
    endBuild();
    if (stop.stop_requested()) throw TranscriptionCancelled();
}

std::shared_ptr<const CompiledCorrections> SpeechTranscriptionSupport::corrections(std::stop_token stop) {
    auto text = settings_.transcriptionCorrections();
    {
        std::lock_guard lock(correctionsMutex_);
        // A cache hit needs the whole corrections text to be equal to the one last compiled.
        if (compiledCorrections_ && compiledCorrectionsText_ == text) return compiledCorrections_;
    }
    // Compiled outside the lock, so a long compile does not block readers. Two threads may compile
    // the same text at once; the one that stores last stays cached, and each returns its own copy.
    auto compiled = std::make_shared<const CompiledCorrections>(text, stop);
    std::lock_guard lock(correctionsMutex_);
    compiledCorrectionsText_ = std::move(text);
    compiledCorrections_ = compiled;
    return compiled;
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
