#pragma once

#include <atomic>
#include <optional>
#include <vector>

#include "Linux/PulseAudio/SharedPulseConnection.h"
#include "Logging/Logger.h"
#include "Platform/PlaybackStreams.h"
#include "Runtime/Time.h"

namespace tandrel::platform {

// A sink input as the catalogue sees it; ours when its client is this connection or
// its process is this one. With the connection's lock held.
PlaybackStream playbackStreamFrom(const pa_sink_input_info& info, std::uint32_t ownClient);

// The sink inputs of the sound server, listed on the shared connection.
class PulseAudioPlaybackStreams final : public PlaybackStreamDirectory {
public:
    // The main thread waits for the server at most `timeout` per listing.
    explicit PulseAudioPlaybackStreams(SharedPulseConnection& server, Duration timeout = milliseconds(500))
        : server_(server), timeout_(timeout) {}

    std::optional<std::vector<PlaybackStream>> playbackStreams() override;

private:
    SharedPulseConnection& server_;
    Duration timeout_;
    std::atomic<bool> isFailing_{false};
    Logger logger{LogCategory::audio};
};

}  // namespace tandrel::platform
