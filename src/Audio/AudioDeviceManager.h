#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Audio/AudioDevice.h"
#include "Audio/InputDeviceChoice.h"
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
    // when the server cannot say); any other UID is that device. Any thread; blocks for
    // the server.
    InputDeviceChoice choose(const std::string& uid);
    // The device a recording that recorded `previous` records when it starts anew (a
    // rollover): the same one while the server has it. One chosen as "System Default"
    // that is gone gives way to the server's default now; an explicitly chosen one stays,
    // and its start fails. Any thread; blocks for the server.
    InputDeviceChoice chooseAgain(const InputDeviceChoice& previous);
    // Points the engine's input at the chosen device, without asking the catalogue;
    // "System Default" that named no device leaves the engine on the server's default.
    // Throws AudioDeviceError.
    void configure(AudioCaptureEngine& engine, const InputDeviceChoice& input);

    Published<std::vector<AudioDevice>> devices;

private:
    InputDeviceChoice currentDefault();

    AudioDeviceCatalog& catalog_;
    MainQueue& mainQueue_;
    OwnerLifetime lifetime_;  // watched by queued work
    Logger logger{LogCategory::audio};
};

}  // namespace tandrel
