/*
 * Turns the playback streams reported by the stream directory into SystemAudioProcess records,
 * leaving out the program's own streams and those without an identity. The filtered overload lists
 * everything first and then keeps one application's streams.
 */
#include "LiveAudio/SystemAudioProcessDiscovery.h"

namespace tandrel {

std::optional<SystemAudioProcess> SystemAudioProcessDiscovery::process(const PlaybackStream& stream) {
    if (stream.isOwn) return std::nullopt;
    const std::string& identity = stream.identity();
    if (identity.empty()) return std::nullopt;
    // The identity fills both identifier fields, so streams are grouped into applications by that
    // identity alone. The name falls back to the identity when the stream announces none.
    return SystemAudioProcess{
        .objectID = stream.objectID,
        .pid = stream.pid,
        .bundleIdentifier = identity,
        .applicationBundleIdentifier = identity,
        .applicationName = stream.applicationName.empty() ? identity : stream.applicationName,
        .isRunningOutput = stream.isPlaying,
    };
}

std::vector<SystemAudioProcess> SystemAudioProcessDiscovery::processes() {
    std::vector<SystemAudioProcess> found;
    auto streams = streams_.playbackStreams();
    // A failed query gives the same empty list as a server with no streams.
    if (!streams) return found;
    for (const auto& stream : *streams) {
        if (auto process = SystemAudioProcessDiscovery::process(stream)) found.push_back(std::move(*process));
    }
    return found;
}

std::vector<SystemAudioProcess> SystemAudioProcessDiscovery::processes(std::string_view applicationBundleIdentifier) {
    auto all = processes();
    std::erase_if(all, [&](const SystemAudioProcess& process) {
        return process.applicationBundleIdentifier != applicationBundleIdentifier;
    });
    return all;
}

}  // namespace tandrel
