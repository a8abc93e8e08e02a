#pragma once

#include <string_view>
#include <vector>

#include "LiveAudio/SystemAudioApplication.h"
#include "Platform/PlaybackStreams.h"

namespace tandrel {

// The applications behind the sound server's playback streams. An application's
// identity is the stream's application id, else its process binary, else its name;
// streams that announce none of these, and the program's own, are left out.
class SystemAudioProcessDiscovery {
public:
    explicit SystemAudioProcessDiscovery(PlaybackStreamDirectory& streams) : streams_(streams) {}

    // All, in the server's order; empty when the server could not be asked.
    std::vector<SystemAudioProcess> processes();
    // Those of the application with this identity (exact match), in the server's order.
    std::vector<SystemAudioProcess> processes(std::string_view applicationBundleIdentifier);

    // The process for one stream; none when it announces no identity or is ours.
    static std::optional<SystemAudioProcess> process(const PlaybackStream& stream);

private:
    PlaybackStreamDirectory& streams_;
};

}  // namespace tandrel
