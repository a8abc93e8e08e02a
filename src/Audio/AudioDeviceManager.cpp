#include "Audio/AudioDeviceManager.h"

#include "Audio/AudioDeviceError.h"
#include "Audio/SoundServerError.h"

namespace tandrel {

AudioDeviceManager::AudioDeviceManager(AudioDeviceCatalog& catalog, MainQueue& mainQueue)
    : catalog_(catalog), mainQueue_(mainQueue) {
    // Not at once: asking the sound server would hold up the start of the program.
    mainQueue_.post(lifetime_, [this] { updateDevices(); });
}

void AudioDeviceManager::updateDevices() {
    std::vector<AudioDevice> list{AudioDevice::systemDefault()};
    auto listing = catalog_.listDevices();
    if (listing.failure == AudioDeviceCatalog::Failure::listSize) {
        logger.error("Failed to get audio device list size");
    } else if (listing.failure == AudioDeviceCatalog::Failure::deviceIDs) {
        logger.error("Failed to get audio device IDs");
    } else {
        for (auto& entry : listing.devices) {
            if (!entry.hasInput || entry.name.empty() || entry.uid.empty()) continue;
            list.push_back({entry.uid, entry.name, entry.uid});
        }
    }
    // Always through the queue, so that the later of two updates is the one that stays.
    mainQueue_.post(lifetime_, [this, list = std::move(list)]() mutable { devices = std::move(list); });
}

std::string AudioDeviceManager::deviceToRecord(const std::string& uid) {
    if (uid != AudioDevice::systemDefaultUID) return uid;
    return catalog_.defaultInputUID().value_or(uid);
}

void AudioDeviceManager::configure(AudioCaptureEngine& engine, const std::string& uid) {
    if (uid == AudioDevice::systemDefaultUID) return;
    auto device = deviceID(uid);
    if (!device) throw AudioDeviceError::deviceUnavailable();
    if (!engine.hasInputUnit()) throw AudioDeviceError::audioUnitUnavailable();
    if (int status = engine.setCurrentDevice(*device); status != 0) {
        if (auto server = SoundServerError::from(status)) throw *server;
        throw AudioDeviceError::couldNotSelectDevice(status);
    }
}

std::optional<AudioDeviceID> AudioDeviceManager::deviceID(const std::string& uid) {
    auto listing = catalog_.listDevices();
    if (listing.failure) return std::nullopt;
    // Any device with that identifier, whether it records or not.
    for (auto& entry : listing.devices) {
        if (entry.uid == uid) return entry.id;
    }
    return std::nullopt;
}

}  // namespace tandrel
