/*
 * Declares the error for an input device that could not be used, made only through its three
 * factories, which fix the kind and, for a failed selection, the server status that goes into the
 * message.
 */
#pragma once

#include <cstdint>

#include "Runtime/Error.h"

namespace tandrel {

// Why the chosen input device could not be selected.
class AudioDeviceError : public Error {
public:
    enum class Kind { couldNotSelectDevice, deviceUnavailable, audioUnitUnavailable };

    static AudioDeviceError couldNotSelectDevice(std::int32_t status) {
        return AudioDeviceError(Kind::couldNotSelectDevice, status);
    }
    static AudioDeviceError deviceUnavailable() { return AudioDeviceError(Kind::deviceUnavailable); }
    static AudioDeviceError audioUnitUnavailable() { return AudioDeviceError(Kind::audioUnitUnavailable); }

    Kind kind() const { return kind_; }
    std::int32_t status() const { return status_; }

private:
    // Private, so every error comes from a factory; kinds without a server status keep 0.
    explicit AudioDeviceError(Kind kind, std::int32_t status = 0);
    static std::string describe(Kind kind, std::int32_t status);

    Kind kind_;
    std::int32_t status_;
};

}  // namespace tandrel
