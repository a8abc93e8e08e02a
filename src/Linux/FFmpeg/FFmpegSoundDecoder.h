#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace tandrel::platform {

// A sound decoded to interleaved signed 16-bit samples at its own rate.
struct DecodedSound {
    int sampleRate = 0;
    int channels = 0;
    std::vector<std::int16_t> samples;
};

// Decodes the first audio stream of a local file with FFmpeg (local files only; no
// network or playlist protocols). Nothing when the file cannot be read.
std::optional<DecodedSound> decodeSoundFile(const std::filesystem::path& file);

}  // namespace tandrel::platform
