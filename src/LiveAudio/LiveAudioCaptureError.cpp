/*
 * Builds the single LiveAudioCaptureError kind. The message quotes the change's error first and
 * then the recovery's, and both texts stay readable on their own.
 */
#include "LiveAudio/LiveAudioCaptureError.h"

namespace tandrel {

LiveAudioCaptureError LiveAudioCaptureError::reconfigurationAndRecoveryFailed(const std::string& changeError,
                                                                              const std::string& recoveryError) {
    return LiveAudioCaptureError("The audio source could not be changed (" + changeError +
                                     "), and the previous source could not be restored (" + recoveryError + ").",
                                 changeError, recoveryError);
}

}  // namespace tandrel
