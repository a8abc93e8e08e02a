#pragma once

#include <string>

#include "Runtime/Error.h"

namespace tandrel {

// The errors of speech transcription, each with the text callers show.
class TranscriptionError : public Error {
public:
    enum class Kind {
        unsupportedLocale,
        unavailable,
        noCompatibleAudioFormat,
        audioConversionUnavailable,
        audioLoadFailed,
        noAudioTrack,
    };

    static TranscriptionError unsupportedLocale(const std::string& localeIdentifier);
    static TranscriptionError unavailable();
    static TranscriptionError noCompatibleAudioFormat();
    static TranscriptionError audioConversionUnavailable();
    static TranscriptionError audioLoadFailed();
    static TranscriptionError noAudioTrack();

    Kind kind() const { return kind_; }
    // The locale of `unsupportedLocale`; empty otherwise.
    const std::string& localeIdentifier() const { return localeIdentifier_; }

private:
    TranscriptionError(Kind kind, const std::string& description, std::string localeIdentifier = {});

    Kind kind_;
    std::string localeIdentifier_;
};

// A transcription that ended because it was cancelled; never shown as a failure.
class TranscriptionCancelled : public Error {
public:
    TranscriptionCancelled() : Error("The transcription was cancelled.") {}
};

}  // namespace tandrel
