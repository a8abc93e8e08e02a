/*
 * Builds recorder start errors whose message is fixed by their kind, so a caller can both show the
 * words and branch on kind().
 */
#include "Audio/AudioRecorderError.h"

namespace tandrel {

AudioRecorderError::AudioRecorderError(Kind kind) : Error(describe(kind)), kind_(kind) {}

const char* AudioRecorderError::describe(Kind kind) {
    switch (kind) {
        case Kind::fileCreationFailed: return "Failed to create audio file";
        case Kind::engineCreationFailed: return "Failed to create audio engine";
        case Kind::inputNodeNotFound: return "Audio input node not found";
        case Kind::converterCreationFailed: return "Failed to create audio converter";
    }
    // A value outside the four kinds gets an empty message.
    return "";
}

}  // namespace tandrel
