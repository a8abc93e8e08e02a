#pragma once

#include <memory>
#include <string_view>

#include "Platform/SpeechAudioConverter.h"
#include "Platform/SpeechRecognition.h"
#include "Platform/UserLocale.h"
#include "Settings/SettingsManager.h"

namespace tandrel {

// What every speech analysis shares: the platform's recogniser for the user's locale,
// the audio converter and the user's glossary and corrections (read at every use).
class SpeechTranscriptionSupport {
public:
    SpeechTranscriptionSupport(SpeechRecognition& recognition, SpeechAudioConverterFactory& converters,
                               UserLocale& locale, SettingsManager& settings);

    // A transcriber for the current locale with its assets installed. Throws
    // TranscriptionError (unavailable, unsupportedLocale) or the installation's error.
    std::shared_ptr<SpeechTranscriber> makeTranscriber(TranscriberPreset preset);

    // The glossary as the analyzer's context: its terms under the general tag, or no
    // entry at all when there are none.
    AnalysisContext analysisContext() const;
    static AnalysisContext analysisContext(std::string_view glossaryText);

    SpeechRecognition& recognition() { return recognition_; }
    SpeechAudioConverterFactory& converters() { return converters_; }
    SettingsManager& settings() { return settings_; }

private:
    SpeechRecognition& recognition_;
    SpeechAudioConverterFactory& converters_;
    UserLocale& locale_;
    SettingsManager& settings_;
};

}  // namespace tandrel
