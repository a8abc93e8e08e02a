#include "Linux/FFmpeg/FFmpegSoundDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <memory>

namespace tandrel::platform {

namespace {

struct FormatCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecFreer {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct ResamplerFreer {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

constexpr int maximumChannels = 2;

}  // namespace

std::optional<DecodedSound> decodeSoundFile(const std::filesystem::path& file) {
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* rawFormat = nullptr;
    int opened = avformat_open_input(&rawFormat, file.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) return std::nullopt;
    std::unique_ptr<AVFormatContext, FormatCloser> format(rawFormat);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) return std::nullopt;

    const AVCodec* codec = nullptr;
    int streamIndex = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (streamIndex < 0 || codec == nullptr) return std::nullopt;
    std::unique_ptr<AVCodecContext, CodecFreer> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), format->streams[streamIndex]->codecpar) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return std::nullopt;

    DecodedSound sound;
    sound.sampleRate = decoder->sample_rate;
    sound.channels = std::min(decoder->ch_layout.nb_channels, maximumChannels);
    if (sound.sampleRate <= 0 || sound.channels <= 0) return std::nullopt;
    AVChannelLayout outputLayout;
    av_channel_layout_default(&outputLayout, sound.channels);
    SwrContext* rawResampler = nullptr;
    if (swr_alloc_set_opts2(&rawResampler, &outputLayout, AV_SAMPLE_FMT_S16, sound.sampleRate, &decoder->ch_layout,
                            decoder->sample_fmt, decoder->sample_rate, 0, nullptr) < 0)
        return std::nullopt;
    std::unique_ptr<SwrContext, ResamplerFreer> resampler(rawResampler);
    if (swr_init(resampler.get()) < 0) return std::nullopt;

    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    auto convert = [&](const AVFrame* input) -> bool {
        int room = swr_get_out_samples(resampler.get(), input != nullptr ? input->nb_samples : 0);
        if (room < 0) return false;
        if (room == 0) return true;
        std::size_t start = sound.samples.size();
        sound.samples.resize(start + static_cast<std::size_t>(room) * static_cast<std::size_t>(sound.channels));
        auto* out = reinterpret_cast<std::uint8_t*>(sound.samples.data() + start);
        int produced = swr_convert(resampler.get(), &out, room,
                                   input != nullptr ? const_cast<const std::uint8_t**>(input->extended_data) : nullptr,
                                   input != nullptr ? input->nb_samples : 0);
        if (produced < 0) return false;
        sound.samples.resize(start + static_cast<std::size_t>(produced) * static_cast<std::size_t>(sound.channels));
        return true;
    };
    auto drain = [&]() -> bool {
        for (;;) {
            int received = avcodec_receive_frame(decoder.get(), frame.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return true;
            if (received < 0) return false;
            bool ok = convert(frame.get());
            av_frame_unref(frame.get());
            if (!ok) return false;
        }
    };

    while (av_read_frame(format.get(), packet.get()) >= 0) {
        bool ours = packet->stream_index == streamIndex;
        bool ok = !ours || (avcodec_send_packet(decoder.get(), packet.get()) >= 0 && drain());
        av_packet_unref(packet.get());
        if (!ok) return std::nullopt;
    }
    if (avcodec_send_packet(decoder.get(), nullptr) < 0 || !drain() || !convert(nullptr)) return std::nullopt;
    if (sound.samples.empty()) return std::nullopt;
    return sound;
}

}  // namespace tandrel::platform
