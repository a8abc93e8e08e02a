/*
 * Builds the user-facing message for each kind of audio device error; only a failed selection
 * includes the server status, so status 5 reads "audio server error 5".
 */
#include "Audio/AudioDeviceError.h"

#include <string>

namespace tandrel {

AudioDeviceError::AudioDeviceError(Kind kind, std::int32_t status)
    : Error(describe(kind, status)), kind_(kind), status_(status) {}

std::string AudioDeviceError::describe(Kind kind, std::int32_t status) {
    switch (kind) {
        case Kind::couldNotSelectDevice:
            return "The selected microphone could not be used (audio server error " + std::to_string(status) + ").";
        case Kind::deviceUnavailable: return "The selected microphone is no longer available.";
        case Kind::audioUnitUnavailable: return "The selected microphone could not be opened.";
    }
    return {};
}

}  // namespace tandrel
