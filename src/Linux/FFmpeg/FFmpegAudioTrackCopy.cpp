/*
 * Remuxes an AAC stream into an M4A container packet by packet, without decoding, through
 * FFmpegWritableOutput. copyPackets sets up an ipod muxer with the source's codec parameters and
 * writes the header. It then copies the chosen stream's packets with rescaled timestamps and
 * writes the trailer. Failures the muxer raises itself are thrown as Refused and become
 * Outcome::refusedByMuxer, so the caller can re-encode instead. Setup and read errors are thrown
 * as Error, and each failure first goes through output.rethrowIfFailed.
 */
#include "Linux/FFmpeg/FFmpegAudioTrackCopy.h"

#include <cstdint>

#include "Linux/FFmpeg/FFmpegResources.h"
#include "Linux/FFmpeg/FFmpegWritableOutput.h"
#include "Runtime/Error.h"

namespace tandrel::platform {

// Only the codec is checked here; whether the muxer accepts the packets is learned only by trying.
bool FFmpegAudioTrackCopy::canCopy(const FFmpegInput& input, int streamIndex) {
    return input.context()->streams[streamIndex]->codecpar->codec_id == AV_CODEC_ID_AAC;
}

namespace {

// The muxer refused what it was given.
struct Refused {};

void copyPackets(FFmpegInput& input, int streamIndex, WritableFile& destination, const std::stop_token& stop) {
    FFmpegWritableOutput output(destination);
    auto check = [&](int status) {
        if (status >= 0) return;
        output.rethrowIfFailed();
        throw Error("The audio track of \u201C" + input.displayName() +
                    "\u201D could not be exported: " + ffmpegErrorText(status) + ".");
    };
    // The muxer's own refusals, apart from a file that could not be written.
    auto muxed = [&](int status) {
        if (status >= 0) return;
        output.rethrowIfFailed();
        throw Refused{};
    };
    AVStream* source = input.context()->streams[streamIndex];
    ffmpeg::OutputFormatContext muxer;
    check(avformat_alloc_output_context2(ffmpeg::fill(muxer), nullptr, "ipod", destination.path().c_str()));
    AVStream* stream = avformat_new_stream(muxer.get(), nullptr);
    ffmpeg::Packet packet(av_packet_alloc());
    if (stream == nullptr || !packet || output.context() == nullptr) check(AVERROR(ENOMEM));
    check(avcodec_parameters_copy(stream->codecpar, source->codecpar));
    // The source container's tag may not fit MP4, and 0 lets the muxer pick its own.
    stream->codecpar->codec_tag = 0;
    // A starting base only: the muxer may change it in write_header, so each packet is rescaled.
    stream->time_base = source->time_base;
    muxer->pb = output.context();
    muxer->flags |= AVFMT_FLAG_CUSTOM_IO;
    muxed(avformat_write_header(muxer.get(), nullptr));

    std::int64_t copied = 0;
    for (;;) {
        if (stop.stop_requested()) return;
        int status = av_read_frame(input.context(), packet.get());
        if (status == AVERROR_EOF) break;
        check(status);
        if (packet->stream_index != streamIndex) {
            av_packet_unref(packet.get());
            continue;
        }
        // Some containers time audio packets by presentation only.
        if (packet->dts == AV_NOPTS_VALUE) packet->dts = packet->pts;
        packet->stream_index = 0;
        // pos refers to a byte offset in the input file, and -1 marks it unknown in the output.
        packet->pos = -1;
        av_packet_rescale_ts(packet.get(), source->time_base, stream->time_base);
        muxed(av_interleaved_write_frame(muxer.get(), packet.get()));
        ++copied;
    }
    muxed(av_write_trailer(muxer.get()));
    // Thrown as Error and not as Refused, so a stream with no packets is not handed on to
    // re-encoding.
    if (copied == 0) {
        throw Error("The audio track of \u201C" + input.displayName() +
                    "\u201D could not be exported: there is no audio in it.");
    }
}

}  // namespace

FFmpegAudioTrackCopy::Outcome FFmpegAudioTrackCopy::copy(FFmpegInput& input, int streamIndex, WritableFile& destination,
                                                         const std::stop_token& stop) {
    try {
        copyPackets(input, streamIndex, destination, stop);
        return Outcome::copied;
    } catch (const Refused&) {
        return Outcome::refusedByMuxer;
    }
}

}  // namespace tandrel::platform
