/*
 * Opens a local file for demuxing in stages. First comes a read-only I/O context limited to the
 * file protocol, then a probe of the format on that context, then a refusal of demuxers that reach
 * other files or streams. Last, the demuxer is opened on the same I/O and reads stream info.
 * Because probing comes before avformat_open_input, a refused format is turned down before its
 * demuxer starts. The stream queries after that read only the opened context.
 */
#include "Linux/FFmpeg/FFmpegInput.h"

#include <array>
#include <cstring>
#include <string_view>

extern "C" {
#include <libavutil/error.h>
}

#include "Runtime/Error.h"

namespace tandrel::platform {

namespace {}  // namespace

// When av_strerror has no text for the code, the number is given instead.
std::string ffmpegErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(code, text, sizeof text) < 0) return "error " + std::to_string(code);
    return text;
}

// names is a comma-separated list such as "mov,mp4,m4a". Each entry is compared whole, so image2
// and image2pipe each match only their own entry. A null list refuses nothing.
bool FFmpegInput::isRefusedFormat(const char* names) {
    static constexpr std::array<std::string_view, 13> refused = {
        "hls", "applehttp", "dash", "concat",      "webm_dash_manifest", "imf",        "image2",
        "sdp", "rtsp",      "rtp",  "vapoursynth", "avisynth",           "image2pipe",
    };
    std::string_view list(names == nullptr ? "" : names);
    while (!list.empty()) {
        auto comma = list.find(',');
        auto name = list.substr(0, comma);
        for (auto& bad : refused) {
            if (name == bad) return true;
        }
        // Stops after the last entry; remove_prefix(npos + 1) would remove nothing and loop for
        // ever.
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

FFmpegInput::FFmpegInput(const std::filesystem::path& path) : path_(path) {
    auto fail = [this](const std::string& reason) -> Error {
        return Error("The file \u201C" + displayName() + "\u201D could not be read as audio or video: " + reason + ".");
    };
    // "file:" keeps a colon in the name from being read as another protocol.
    auto url = "file:" + std::filesystem::absolute(path).string();
    ffmpeg::Options options;
    // Whitelist for the I/O opened here.
    options.set("protocol_whitelist", "file");
    int status = avio_open2(ffmpeg::fill(io_), url.c_str(), AVIO_FLAG_READ, nullptr, options.get());
    if (status < 0) throw fail(ffmpegErrorText(status));

    // A zero-byte file fails here with a plain reason instead of a probe error.
    if (avio_size(io_.get()) == 0) throw fail("it is empty");
    const AVInputFormat* format = nullptr;
    // Probes on the opened I/O context, so the format is known before any demuxer reads.
    status = av_probe_input_buffer2(io_.get(), &format, url.c_str(), nullptr, 0, 0);
    if (status < 0 || format == nullptr) throw fail(ffmpegErrorText(status < 0 ? status : AVERROR_INVALIDDATA));
    if (isRefusedFormat(format->name)) {
        throw Error("The file \u201C" + displayName() +
                    "\u201D is a playlist or refers to other media; only audio and video files can be transcribed.");
    }

    AVFormatContext* context = avformat_alloc_context();
    if (context == nullptr) throw fail("out of memory");
    // The demuxer reads through io_, which stays owned here.
    context->pb = io_.get();
    ffmpeg::Options openOptions;
    // The demuxer gets its own whitelist, for any I/O it would open itself.
    openOptions.set("protocol_whitelist", "file");
    // On failure this frees the context, not our I/O.
    status = avformat_open_input(&context, url.c_str(), format, openOptions.get());
    if (status < 0) throw fail(ffmpegErrorText(status));
    context_.reset(context);
    // Reads packets where needed to fill in codec parameters that headers leave out.
    status = avformat_find_stream_info(context_.get(), nullptr);
    if (status < 0) throw fail(ffmpegErrorText(status));
}

std::string FFmpegInput::displayName() const { return path_.filename().string(); }

int FFmpegInput::bestAudioStream() const {
    // Any negative result becomes -1.
    int index = av_find_best_stream(context_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    return index < 0 ? -1 : index;
}

int FFmpegInput::audioStreamCount() const {
    int count = 0;
    for (unsigned i = 0; i < context_->nb_streams; ++i) {
        if (context_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) ++count;
    }
    return count;
}

bool FFmpegInput::hasVideo() const {
    for (unsigned i = 0; i < context_->nb_streams; ++i) {
        auto* stream = context_->streams[i];
        // An attached picture is cover art stored as a video stream, and it does not make the file
        // a video.
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace tandrel::platform
