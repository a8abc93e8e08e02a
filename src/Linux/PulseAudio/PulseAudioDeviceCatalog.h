#pragma once

#include "Linux/PulseAudio/SharedPulseConnection.h"
#include "Logging/Logger.h"
#include "Platform/AudioDeviceCatalog.h"

namespace tandrel::platform {

// The sound server's sources: UID = source name, name = description; the monitors
// of outputs are not microphones. Listed on the shared connection.
class PulseAudioDeviceCatalog final : public AudioDeviceCatalog {
public:
    explicit PulseAudioDeviceCatalog(SharedPulseConnection& server) : server_(server) {}
    Listing listDevices() override;
    // The source "@DEFAULT_SOURCE@" stands for, as a record stream naming none opens it.
    std::optional<Entry> defaultInput() override;

private:
    SharedPulseConnection& server_;
    Logger logger{LogCategory::audio};
};

}  // namespace tandrel::platform
