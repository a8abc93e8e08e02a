/*
 * Decodes a whole local sound file into interleaved 16-bit samples, at the decoder's own sample
 * rate and with at most two channels. The file is opened with only the file protocol allowed. The
 * best audio stream is decoded packet by packet, and each frame passes through swresample into a
 * growing sample buffer. Every failure, and a file that yields no samples, gives nullopt rather
 * than an error.
 */
#include "Linux/FFmpeg/FFmpegSoundDecoder.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "Linux/FFmpeg/FFmpegResources.h"

namespace tandrel::platform {

namespace {

constexpr int maximumChannels = 2;

}  // namespace

std::optional<DecodedSound> decodeSoundFile(const std::filesystem::path& file) {
    ffmpeg::Options options;
    options.set("protocol_whitelist", "file");
    ffmpeg::InputFormatContext format;
    if (avformat_open_input(ffmpeg::fill(format), file.c_str(), nullptr, options.get()) < 0) return std::nullopt;
    if (avformat_find_stream_info(format.get(), nullptr) < 0) return std::nullopt;

    const AVCodec* codec = nullptr;
    int streamIndex = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    // codec is null when FFmpeg has no decoder for the chosen stream.
    if (streamIndex < 0 || codec == nullptr) return std::nullopt;
    ffmpeg::CodecContext decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), format->streams[streamIndex]->codecpar) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return std::nullopt;

    DecodedSound sound;
    sound.sampleRate = decoder->sample_rate;
    // Wider files are mixed down by the resampler, so a six-channel file gives two channels.
    sound.channels = std::min(decoder->ch_layout.nb_channels, maximumChannels);
    // A rate or channel count the decoder left unset rejects the file before the resampler is
    // built.
    if (sound.sampleRate <= 0 || sound.channels <= 0) return std::nullopt;
    AVChannelLayout outputLayout;
    av_channel_layout_default(&outputLayout, sound.channels);
    ffmpeg::Resampler resampler;
    // The input and output rates are the same, so only the sample format and channel layout
    // change.
    if (swr_alloc_set_opts2(ffmpeg::fill(resampler), &outputLayout, AV_SAMPLE_FMT_S16, sound.sampleRate,
                            &decoder->ch_layout, decoder->sample_fmt, decoder->sample_rate, 0, nullptr) < 0)
        return std::nullopt;
    if (swr_init(resampler.get()) < 0) return std::nullopt;

    ffmpeg::Packet packet(av_packet_alloc());
    ffmpeg::Frame frame(av_frame_alloc());
    auto convert = [&](const AVFrame* input) -> bool {
        // room is the upper bound of output for this input plus what swresample still holds. A
        // null input, used at the end, asks only for the held samples.
        int room = swr_get_out_samples(resampler.get(), input != nullptr ? input->nb_samples : 0);
        if (room < 0) return false;
        if (room == 0) return true;
        std::size_t start = sound.samples.size();
        // The buffer grows by room frames and shrinks to what was produced: with room 1024 and
        // stereo it gains 2048 values, and 1000 produced frames keep 2000.
        sound.samples.resize(start + static_cast<std::size_t>(room) * static_cast<std::size_t>(sound.channels));
        // S16 output is interleaved, so a single plane pointer at the end of the existing samples
        // is enough.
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
            // EAGAIN means the decoder wants the next packet. EOF comes after the null flush
            // packet.
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return true;
            if (received < 0) return false;
            bool ok = convert(frame.get());
            av_frame_unref(frame.get());
            if (!ok) return false;
        }
    };

    while (av_read_frame(format.get(), packet.get()) >= 0) {
        bool ours = packet->stream_index == streamIndex;
        // Packets of other streams are only unreferenced and skipped.
        bool ok = !ours || (avcodec_send_packet(decoder.get(), packet.get()) >= 0 && drain());
        av_packet_unref(packet.get());
        if (!ok) return std::nullopt;
    }
    // The null packet flushes the decoder and drain() collects its last frames. convert(nullptr)
    // then empties what the resampler still holds.
    if (avcodec_send_packet(decoder.get(), nullptr) < 0 || !drain() || !convert(nullptr)) return std::nullopt;
    if (sound.samples.empty()) return std::nullopt;
    return sound;
}

}  // namespace tandrel::platform
