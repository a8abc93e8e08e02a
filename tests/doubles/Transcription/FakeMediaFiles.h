#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/MediaFiles.h"

namespace tandrel::testing {

// Media files described by the test. An export writes a small M4A stand-in to its
// destination, after which that file reads as the exported audio.
class FakeMediaFiles final : public MediaFiles {
public:
    struct File {
        bool readableAsAudio = false;          // openAudioFile succeeds on the file itself
        std::vector<SpeechAudioBuffer> audio;  // what reading it gives
        std::string readError;                 // non-empty: reading throws it after the audio
        std::string loadError;                 // non-empty: loading its tracks throws it
        std::size_t audioTracks = 1;
        bool exportable = true;
        std::string exportError;  // non-empty: the export writes a little, then throws it

        static File readable(std::vector<SpeechAudioBuffer> audio = {}) {
            File file;
            file.readableAsAudio = true;
            file.audio = std::move(audio);
            return file;
        }
        // Readable only through an export of its audio track.
        static File throughExport(std::vector<SpeechAudioBuffer> audio = {}) {
            File file;
            file.audio = std::move(audio);
            return file;
        }
        File with(std::function<void(File&)> change) const {
            File copy = *this;
            change(copy);
            return copy;
        }
    };

    void add(const std::filesystem::path& path, File file);

    std::unique_ptr<AudioFileReader> openAudioFile(const std::filesystem::path& path) override;
    std::unique_ptr<MediaAsset> asset(const std::filesystem::path& path) override;

    // Every path openAudioFile was asked for, in order.
    std::vector<std::filesystem::path> openedPaths() const;
    // Called with each path that openAudioFile opens successfully.
    std::function<void(const std::filesystem::path&)> onOpen;
    // Called in the middle of each export; the export ends there when it has been stopped.
    std::function<void()> duringExport;

private:
    friend class FakeMediaAsset;
    mutable std::mutex mutex_;
    std::map<std::filesystem::path, File> files_;
    std::vector<std::filesystem::path> opened_;
};

}  // namespace tandrel::testing
