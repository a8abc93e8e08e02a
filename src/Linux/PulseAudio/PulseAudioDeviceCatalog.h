#pragma once

#include "Logging/Logger.h"
#include "Platform/AudioDeviceCatalog.h"

namespace tandrel::platform {

// The sound server's sources: UID = source name, name = description; the monitors
// of outputs are not microphones. One short connection per listing.
class PulseAudioDeviceCatalog final : public AudioDeviceCatalog {
public:
    Listing listDevices() override;

private:
    Logger logger{LogCategory::audio};
};

}  // namespace tandrel::platform
