/*
 * Defines the factories of the three live-audio error types, each pairing a Kind with the
 * user-facing message it composes from its arguments.
 */
#include "LiveAudio/LiveAudioCaptureError.h"
#include "LiveAudio/LiveAudioFileRecorder.h"
#include "LiveAudio/SystemAudioTapError.h"

namespace tandrel {

// The status is printed in decimal, e.g. operation "read the tap" with status -50 gives "Tandrel
// could not read the tap (audio server error -50)."; the operation and status are also kept on the
// error.
SystemAudioTapError SystemAudioTapError::coreAudio(std::string operation, int status) {
    // Linux has no permission gate for this: the text names no settings pane.
    std::string message = "Tandrel could not " + operation + " (audio server error " + std::to_string(status) + ").";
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

// Both texts are quoted in the message and also kept apart, readable through changeError and
// recoveryError.
LiveAudioCaptureError LiveAudioCaptureError::reconfigurationAndRecoveryFailed(const std::string& changeError,
                                                                              const std::string& recoveryError) {
    return LiveAudioCaptureError("The audio source could not be changed (" + changeError +
                                     "), and the previous source could not be restored (" + recoveryError + ").",
                                 changeError, recoveryError);
}

// In the recorder the reason is a caught exception's what() text, appended unchanged after the
// colon.
LiveAudioFileRecorderError LiveAudioFileRecorderError::couldNotStart(const std::string& reason) {
    return LiveAudioFileRecorderError(Kind::couldNotStart, "Could not start the audio recording: " + reason);
}

LiveAudioFileRecorderError LiveAudioFileRecorderError::couldNotWrite(const std::string& reason) {
    return LiveAudioFileRecorderError(Kind::couldNotWrite, "Could not write the audio recording: " + reason);
}

}  // namespace tandrel
