#pragma once

#include <cstdint>
#include <functional>

#include "Linux/PulseAudio/SharedPulseConnection.h"
#include "Logging/Logger.h"
#include "Platform/SoundServerWatch.h"
#include "Runtime/MainQueue.h"
#include "Runtime/OwnerLifetime.h"
#include "Runtime/ThreadSerialQueue.h"

namespace tandrel::platform {

// Asks the shared connection, on a thread of its own, whether the server answers
// (connecting afresh after the server went away), every `interval` while a wait runs.
class PulseAudioServerWatch final : public SoundServerWatch {
public:
    PulseAudioServerWatch(SharedPulseConnection& server, MainQueue& mainQueue,
                          Duration interval = std::chrono::seconds(1));
    ~PulseAudioServerWatch() override;
    PulseAudioServerWatch(const PulseAudioServerWatch&) = delete;
    PulseAudioServerWatch& operator=(const PulseAudioServerWatch&) = delete;

    void whenAvailable(std::function<void()> available) override;
    void cancel() override;

private:
    void answered(std::uint64_t wait);

    SharedPulseConnection& server_;
    MainQueue& mainQueue_;
    Duration interval_;
    // Main thread: the current wait's number and what it calls.
    std::uint64_t wait_ = 0;
    std::function<void()> available_;
    ScheduledWork probing_;
    Logger logger{LogCategory::audio};
    OwnerLifetime lifetime_;  // watched by the answers posted to the main queue
    ThreadSerialQueue queue_{"com.orvanta.Tandrel.sound-server-watch"};
};

}  // namespace tandrel::platform
