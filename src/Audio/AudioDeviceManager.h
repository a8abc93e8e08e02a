#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Audio/AudioDevice.h"
#include "Logging/Logger.h"
#include "Platform/AudioCapture.h"
#include "Platform/AudioDeviceCatalog.h"
#include "Runtime/MainQueue.h"
#include "Runtime/OwnerLifetime.h"
#include "Runtime/Published.h"

namespace tandrel {

// The input devices offered to the user ("System Default" first) and the selection
// of the chosen one on a capture engine.
class AudioDeviceManager {
public:
    // Lists the devices on the main queue's next turn.
    AudioDeviceManager(AudioDeviceCatalog& catalog, MainQueue& mainQueue);

    // Asks the sound server on the calling thread; publishes on the main queue.
    void updateDevices();
    // The device a recording of the setting `uid` records when it starts now: "System
    // Default" is the server's default input at this moment (and stays "System Default"
    // when the server cannot say); any other UID is that device. Blocks for the server.
    std::string deviceToRecord(const std::string& uid);
    // Points the engine's input at the device with this UID; "System Default" leaves
    // the engine on the server's default. Throws AudioDeviceError.
    void configure(AudioCaptureEngine& engine, const std::string& uid);

    Published<std::vector<AudioDevice>> devices;

private:
    std::optional<AudioDeviceID> deviceID(const std::string& uid);

    AudioDeviceCatalog& catalog_;
    MainQueue& mainQueue_;
    OwnerLifetime lifetime_;  // watched by queued work
    Logger logger{LogCategory::audio};
};

}  // namespace tandrel
