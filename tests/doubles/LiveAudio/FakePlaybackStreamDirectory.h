#pragma once

#include <optional>
#include <vector>

#include "Platform/PlaybackStreams.h"

namespace tandrel::testing {

// The server's playback streams as the test sets them; none means the server could
// not be asked.
class FakePlaybackStreamDirectory final : public PlaybackStreamDirectory {
public:
    std::optional<std::vector<PlaybackStream>> playbackStreams() override {
        ++listings;
        return streams;
    }

    std::optional<std::vector<PlaybackStream>> streams = std::vector<PlaybackStream>{};
    int listings = 0;
};

}  // namespace tandrel::testing
