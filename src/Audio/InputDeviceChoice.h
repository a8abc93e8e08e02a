#pragma once

#include <optional>
#include <string>

#include "Audio/AudioDevice.h"
#include "Platform/AudioCapture.h"

namespace tandrel {

// The device a recording records, as the sound server named it when it was asked:
// what the settings chose, and the source that stood for then.
struct InputDeviceChoice {
    std::string setting;  // the settings' UID: a device's, or "System Default"
    std::string uid;      // the device recorded; "System Default" when the server named none
    // The server's number of it; none for its unnamed default, or a device it does not have.
    std::optional<AudioDeviceID> id;

    bool followsDefault() const { return setting == AudioDevice::systemDefaultUID; }
    bool operator==(const InputDeviceChoice&) const = default;
};

}  // namespace tandrel
