/*
 * Builds SystemAudioTapError values, one factory per Kind, each pairing the kind with a
 * user-facing message. Only coreAudio also records the operation and the status.
 */
#include "LiveAudio/SystemAudioTapError.h"

#include <string>

namespace tandrel {

SystemAudioTapError SystemAudioTapError::coreAudio(std::string operation, int status) {
    // Linux has no permission gate for this: the text names no settings pane.
    std::string message = "Tandrel could not " + operation + " (audio server error " + std::to_string(status) + ").";
    // operation is copied into the message above before it is moved into the error, so the order
    // of these two steps matters.
    return SystemAudioTapError(Kind::coreAudio, message, std::move(operation), status);
}

SystemAudioTapError SystemAudioTapError::applicationUnavailable() {
    return SystemAudioTapError(Kind::applicationUnavailable,
                               "The selected application is not currently available for audio capture.");
}

SystemAudioTapError SystemAudioTapError::unsupportedAudioFormat() {
    return SystemAudioTapError(Kind::unsupportedAudioFormat, "The system audio stream uses an unsupported format.");
}

SystemAudioTapError SystemAudioTapError::couldNotStart() {
    return SystemAudioTapError(Kind::couldNotStart, "System audio capture could not be started.");
}

}  // namespace tandrel
