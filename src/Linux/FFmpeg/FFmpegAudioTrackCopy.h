#pragma once

#include <stop_token>

#include "Linux/FFmpeg/FFmpegInput.h"
#include "Platform/TemporaryFiles.h"

namespace tandrel::platform {

// An audio track that is AAC already, copied packet by packet into an M4A file: the
// export of most videos without decoding and encoding the sound again.
class FFmpegAudioTrackCopy {
public:
    // Whether the track's packets can go into an M4A file as they are.
    static bool canCopy(const FFmpegInput& input, int streamIndex);
    enum class Outcome {
        copied,  // or stopped: returns early, the file unfinished, once `stop` is requested
        // The M4A muxer refused the packets as they are (timestamps that go back, as
        // in joined recordings, or parameters it cannot store): nothing usable was
        // written, and the input has been read on.
        refusedByMuxer,
    };
    // Throws tandrel::Error naming the file when it cannot be read or written.
    static Outcome copy(FFmpegInput& input, int streamIndex, WritableFile& destination, const std::stop_token& stop);
};

}  // namespace tandrel::platform
