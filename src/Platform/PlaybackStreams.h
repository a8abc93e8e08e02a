#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tandrel {

// One stream an application plays through the sound server (a sink input on
// PulseAudio), with the properties its client announced (empty when not announced).
struct PlaybackStream {
    std::uint32_t objectID = 0;  // the server's index of the stream
    std::int32_t pid = 0;        // 0 when not announced
    std::string applicationID;
    std::string processBinary;
    std::string applicationName;
    bool isPlaying = false;  // not paused (corked)
    bool isOwn = false;      // played by this program

    // Which application it belongs to: its application id, else its process binary,
    // else its application name; empty when it announces none.
    const std::string& identity() const {
        if (!applicationID.empty()) return applicationID;
        if (!processBinary.empty()) return processBinary;
        return applicationName;
    }
};

// The sound server's playback streams. Called on the main thread, synchronously,
// bounded by a short time-out; none when the server could not be asked. Listed in the
// server's order.
class PlaybackStreamDirectory {
public:
    virtual ~PlaybackStreamDirectory() = default;
    virtual std::optional<std::vector<PlaybackStream>> playbackStreams() = 0;
};

}  // namespace tandrel
