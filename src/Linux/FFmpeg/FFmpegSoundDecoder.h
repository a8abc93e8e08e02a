#pragma once

#include <filesystem>
#include <optional>

#include "Platform/SoundPlayer.h"

namespace tandrel::platform {

// Decodes the first audio stream of a local file with FFmpeg (local files only; no
// network or playlist protocols). Nothing when the file cannot be read.
std::optional<DecodedSound> decodeSoundFile(const std::filesystem::path& file);

}  // namespace tandrel::platform
