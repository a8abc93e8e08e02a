#pragma once

#include <memory>
#include <vector>

#include "Platform/EncodedAudioFiles.h"
#include "Platform/TemporaryFiles.h"

namespace tandrel::platform {

// M4A files of AAC (FFmpeg's native encoder) from 16-bit PCM, created in the first of
// its private folders where that works (owner-only, never following a link). They are
// written as fragmented MP4, about one fragment a second, each handed to the file as
// it is done, so a writer that dies keeps a playable file of what it recorded.
class FFmpegM4AFiles final : public EncodedAudioFileFactory {
public:
    explicit FFmpegM4AFiles(TemporaryFiles& folder) : folders_{&folder} {}
    // Tried in this order; a failure names the first folder's reason.
    explicit FFmpegM4AFiles(std::vector<TemporaryFiles*> folders) : folders_(std::move(folders)) {}

    std::unique_ptr<EncodedAudioFile> create(std::string_view fileName, const EncodedAudioSettings& settings) override;
    void remove(const std::filesystem::path& path) override;

private:
    std::vector<TemporaryFiles*> folders_;
};

}  // namespace tandrel::platform
