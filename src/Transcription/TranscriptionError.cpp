/*
 * Builds each transcription error through a factory that pairs a Kind with its fixed user-facing
 * message. The constructor is private, and only unsupportedLocale stores a locale identifier;
 * every other factory leaves it empty. For example, "fr-FR" gives "On-device speech transcription
 * does not support fr-FR.".
 */
#include "Transcription/TranscriptionError.h"

namespace tandrel {

TranscriptionError::TranscriptionError(Kind kind, const std::string& description, std::string localeIdentifier)
    : Error(description), kind_(kind), localeIdentifier_(std::move(localeIdentifier)) {}

TranscriptionError TranscriptionError::unsupportedLocale(const std::string& localeIdentifier) {
    return {Kind::unsupportedLocale, "On-device speech transcription does not support " + localeIdentifier + ".",
            localeIdentifier};
}

TranscriptionError TranscriptionError::unavailable() {
    return {Kind::unavailable, "On-device speech transcription is unavailable."};
}

TranscriptionError TranscriptionError::noCompatibleAudioFormat() {
    return {Kind::noCompatibleAudioFormat, "No compatible speech-recognition audio format is available."};
}

TranscriptionError TranscriptionError::audioConversionUnavailable() {
    return {Kind::audioConversionUnavailable, "Audio could not be converted for speech recognition."};
}

TranscriptionError TranscriptionError::audioLoadFailed() {
    return {Kind::audioLoadFailed, "Failed to prepare audio for transcription."};
}

TranscriptionError TranscriptionError::noAudioTrack() {
    return {Kind::noAudioTrack, "This file does not contain an audio track."};
}

}  // namespace tandrel
