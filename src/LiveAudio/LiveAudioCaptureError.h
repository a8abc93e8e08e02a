#pragma once

#include <string>

#include "Runtime/Error.h"

namespace tandrel {

// The source could not be changed and the previous one could not be restored either.
class LiveAudioCaptureError : public Error {
public:
    enum class Kind { reconfigurationAndRecoveryFailed };

    // "The audio source could not be changed (<first>), and the previous source could
    // not be restored (<second>)."
    static LiveAudioCaptureError reconfigurationAndRecoveryFailed(const std::string& changeError,
                                                                  const std::string& recoveryError);

    Kind kind() const { return Kind::reconfigurationAndRecoveryFailed; }
    const std::string& changeError() const { return changeError_; }
    const std::string& recoveryError() const { return recoveryError_; }

private:
    LiveAudioCaptureError(const std::string& message, std::string changeError, std::string recoveryError)
        : Error(message), changeError_(std::move(changeError)), recoveryError_(std::move(recoveryError)) {}

    std::string changeError_;
    std::string recoveryError_;
};

}  // namespace tandrel
