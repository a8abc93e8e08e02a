#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tandrel {

// One playback stream of an application, with the application it belongs to.
struct SystemAudioProcess {
    std::uint32_t objectID = 0;  // the server's index of the stream
    std::int32_t pid = 0;
    std::string bundleIdentifier;             // the stream's own identity, never empty
    std::string applicationBundleIdentifier;  // the owning application's identity
    std::string applicationName;
    bool isRunningOutput = false;  // playing, not paused

    bool operator==(const SystemAudioProcess&) const = default;
};

// One entry of the source menu: an application that has playback streams.
struct SystemAudioApplication {
    std::string bundleIdentifier;                 // what LiveAudioConfiguration stores
    std::string name;                             // shown as it is; a menu escapes its own markup
    std::vector<std::uint32_t> processObjectIDs;  // its streams, in discovery order

    bool operator==(const SystemAudioApplication&) const = default;
};

}  // namespace tandrel
