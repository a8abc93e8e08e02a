/*
 * Lists the input devices a user can pick and turns a picked UID into a concrete device for a
 * capture engine. The list is built from the catalogue and published through the main queue.
 * choose, chooseAgain and currentDefault ask the catalogue at the moment of the call, and
 * configure applies their result to an engine without asking again.
 */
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
    // On either listing failure the published list holds only System Default.
    std::vector<AudioDevice> list{AudioDevice::systemDefault()};
    auto listing = catalog_.listDevices();
    if (listing.failure == AudioDeviceCatalog::Failure::listSize) {
        logger.error("Failed to get audio device list size");
    } else if (listing.failure == AudioDeviceCatalog::Failure::deviceIDs) {
        logger.error("Failed to get audio device IDs");
    } else {
        for (auto& entry : listing.devices) {
            // Entries without input or with an empty name or UID are left out; the UID also serves
            // as the entry's id.
            if (!entry.hasInput || entry.name.empty() || entry.uid.empty()) continue;
            list.push_back({entry.uid, entry.name, entry.uid});
        }
    }
    // Always through the queue, so that the later of two updates is the one that stays.
    mainQueue_.post(lifetime_, [this, list = std::move(list)]() mutable { devices = std::move(list); });
}

namespace {

// Any device with that identifier, whether it records or not.
std::optional<AudioDeviceID> deviceID(const AudioDeviceCatalog::Listing& listing, const std::string& uid) {
    if (listing.failure) return std::nullopt;
    for (auto& entry : listing.devices) {
        if (entry.uid == uid) return entry.id;
    }
    return std::nullopt;
}

}  // namespace

InputDeviceChoice AudioDeviceManager::choose(const std::string& uid) {
    if (uid == AudioDevice::systemDefaultUID) return currentDefault();
    // With no id (the device is not listed, or listing failed), configure throws deviceUnavailable
    // when the recording starts.
    return {.setting = uid, .uid = uid, .id = deviceID(catalog_.listDevices(), uid)};
}

InputDeviceChoice AudioDeviceManager::chooseAgain(const InputDeviceChoice& previous) {
    if (!previous.followsDefault()) return choose(previous.setting);
    // A default the server never named is whatever it takes as default, as before.
    if (!previous.id) return previous;
    // Still listed: the same device, with its id taken from the current listing.
    if (auto id = deviceID(catalog_.listDevices(), previous.uid)) {
        return {.setting = previous.setting, .uid = previous.uid, .id = id};
    }
    auto next = currentDefault();
    logger.info("The input device " + previous.uid + " is gone: recording the default input " + next.uid + " instead");
    return next;
}

InputDeviceChoice AudioDeviceManager::currentDefault() {
    // When the server names no default input, uid stays System Default with no id, and configure
    // then leaves the engine untouched.
    InputDeviceChoice choice{.setting = AudioDevice::systemDefaultUID, .uid = AudioDevice::systemDefaultUID, .id = {}};
    if (auto input = catalog_.defaultInput()) {
        choice.uid = input->uid;
        choice.id = input->id;
    }
    return choice;
}

void AudioDeviceManager::configure(AudioCaptureEngine& engine, const InputDeviceChoice& input) {
    if (input.uid == AudioDevice::systemDefaultUID) return;
    if (!input.id) throw AudioDeviceError::deviceUnavailable();
    if (!engine.hasInputUnit()) throw AudioDeviceError::audioUnitUnavailable();
    // A nonzero status becomes the sound server's own error when it maps to one, else a selection
    // failure carrying the raw status.
    if (int status = engine.setCurrentDevice(*input.id); status != 0) {
        if (auto server = SoundServerError::from(status)) throw *server;
        throw AudioDeviceError::couldNotSelectDevice(status);
    }
}

}  // namespace tandrel
