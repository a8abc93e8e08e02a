/*
 * Opens media files through FFmpeg, either directly as audio readers or as assets whose audio
 * track is exported. openAudioFile refuses files with video or with no audio. An asset opens its
 * input only when first asked and hands that input over to the export session it makes.
 */
#include "Linux/FFmpeg/FFmpegMediaFiles.h"

#include "Linux/FFmpeg/FFmpegAudioExport.h"
#include "Linux/FFmpeg/FFmpegAudioFileReader.h"
#include "Linux/FFmpeg/FFmpegInput.h"
#include "Runtime/Error.h"

namespace tandrel::platform {

namespace {

class FFmpegMediaAsset final : public MediaAsset {
public:
    explicit FFmpegMediaAsset(std::filesystem::path path) : path_(std::move(path)) {}

    std::size_t loadAudioTrackCount() override { return static_cast<std::size_t>(input().audioStreamCount()); }

    std::unique_ptr<AudioExportSession> makeExportSession() override {
        if (!FFmpegAudioExportSession::isSupported()) return nullptr;
        // A negative index means the file has no audio stream, so no session is made.
        int stream = input().bestAudioStream();
        if (stream < 0) return nullptr;
        // input_ moves into the session, so a later call to input() opens the file again.
        return std::make_unique<FFmpegAudioExportSession>(std::move(input_), stream);
    }

private:
    FFmpegInput& input() {
        if (!input_) input_ = std::make_unique<FFmpegInput>(path_);
        return *input_;
    }

    std::filesystem::path path_;
    std::unique_ptr<FFmpegInput> input_;
};

}  // namespace

std::unique_ptr<AudioFileReader> FFmpegMediaFiles::openAudioFile(const std::filesystem::path& path) {
    auto input = std::make_unique<FFmpegInput>(path);
    // Video is checked before the stream is chosen, so a video file with sound gets the video
    // message.
    if (input->hasVideo()) {
        throw Error("The file \u201C" + input->displayName() + "\u201D contains video, not audio alone.");
    }
    int stream = input->bestAudioStream();
    if (stream < 0) throw Error("The file \u201C" + input->displayName() + "\u201D contains no audio.");
    return std::make_unique<FFmpegAudioFileReader>(std::move(input), stream);
}

std::unique_ptr<MediaAsset> FFmpegMediaFiles::asset(const std::filesystem::path& path) {
    return std::make_unique<FFmpegMediaAsset>(path);
}

}  // namespace tandrel::platform
