#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace tandrel {

// A sound decoded to interleaved signed 16-bit samples at its own rate.
struct DecodedSound {
    int sampleRate = 0;
    int channels = 0;
    std::vector<std::int16_t> samples;
};

// A sound decoded into memory. Playing goes on in the background while the object
// lives; destroying it stops what is still playing.
class Sound {
public:
    virtual ~Sound() = default;
    virtual void play() = 0;
};

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // The whole file decoded (not played by reference); nothing when it cannot be read.
    virtual std::unique_ptr<Sound> load(const std::filesystem::path& file) = 0;
};

}  // namespace tandrel
