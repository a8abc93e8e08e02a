#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

#include "Platform/SpeechAudioConverter.h"
#include "Platform/SpeechRecognition.h"
#include "Platform/UserLocale.h"
#include "Settings/SettingsManager.h"

namespace tandrel {

class CompiledCorrections;

// What every speech analysis shares: the platform's recogniser for the user's locale,
// the audio converter and the user's glossary and corrections (read at every use).
class SpeechTranscriptionSupport {
public:
    SpeechTranscriptionSupport(SpeechRecognition& recognition, SpeechAudioConverterFactory& converters,
                               UserLocale& locale, SettingsManager& settings);

    // A transcriber for the current locale with its assets installed. Throws
    // TranscriptionError (unavailable, unsupportedLocale) or the installation's error.
    std::shared_ptr<SpeechTranscriber> makeTranscriber(TranscriberPreset preset, const SpeechAudioSource& source);

    // Loads the models a dictation's analyzer needs (prepareToAnalyze), one analyzer at
    // a time: each takes about 100 MB while it builds, and a burst of sessions would
    // otherwise build them all at once. Throws TranscriptionCancelled when `stop` is
    // requested before the build starts (also while waiting for its turn) or by the
    // time it ends, so that a cancelled session never builds or keeps the models.
    void prepareAnalyzer(SpeechAnalyzer& analyzer, SpeechAudioFormat format, std::stop_token stop);

    // The glossary as the analyzer's context: its terms under the general tag, or no
    // entry at all when there are none.
    AnalysisContext analysisContext() const;
    static AnalysisContext analysisContext(std::string_view glossaryText);

    // The user's corrections as they read now, compiled once per corrections text and
    // shared by every caller until the text changes. Any thread; throws
    // TranscriptionCancelled when `stop` is requested while the rules compile.
    std::shared_ptr<const CompiledCorrections> corrections(std::stop_token stop = {});

    SpeechRecognition& recognition() { return recognition_; }
    SpeechAudioConverterFactory& converters() { return converters_; }
    SettingsManager& settings() { return settings_; }

private:
    SpeechRecognition& recognition_;
    SpeechAudioConverterFactory& converters_;
    UserLocale& locale_;
    SettingsManager& settings_;
    std::mutex analyzerBuildMutex_;
    std::condition_variable_any analyzerBuildEnded_;
    bool analyzerBuilding_ = false;
    std::mutex correctionsMutex_;  // held only to read or swap the two below, never while compiling
    std::string compiledCorrectionsText_;
    std::shared_ptr<const CompiledCorrections> compiledCorrections_;
};

}  // namespace tandrel
