#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/SystemAudioCapture.h"

namespace tandrel::testing {

// System-audio devices that record every step and undo in one journal shared by all
// devices of the factory, fail the step the test names, and let the test deliver
// buffers, end streams and fail the capture as the server's thread would.
class FakeSystemAudioCaptureFactory final : public SystemAudioCaptureDeviceFactory {
public:
    struct Behaviour {
        // "makeDevice", "createTap", "readTapIdentifier", "createInput", "readFormat",
        // "createCallback" or "start": that step returns `failureStatus`.
        std::string failingStep;
        int failureStatus = 3;  // a code that names no problem of the server itself
        AudioStreamFormat format{.sampleRate = 48000, .channelCount = 2};
    };

    std::unique_ptr<SystemAudioCaptureDevice> makeDevice(int& status) override;

    Behaviour behaviour;

    // Every call of every device, in order ("createTap", ..., "stop", "destroyInput").
    std::vector<std::string> journal() const;
    void clearJournal();
    // The description of the newest device's createTap.
    SystemAudioTapDescription lastDescription() const;
    // Devices that exist now, and of those the ones whose tap was created and not destroyed.
    int liveDevices() const;
    int openTaps() const;

    // As the server's thread would do it, to the newest started device; returns
    // whether it was delivered.
    bool deliver(std::uint32_t stream, const AudioPCMBuffer& buffer);
    void endStream(std::uint32_t stream);
    void fail(int status);

    struct DeviceState;

private:
    friend class FakeSystemAudioCaptureDevice;
    std::shared_ptr<DeviceState> newest() const;

    mutable std::mutex mutex_;
    std::vector<std::string> journal_;
    std::vector<std::weak_ptr<DeviceState>> devices_;
};

}  // namespace tandrel::testing
