/*
 * Pulls packets of one stream from the shared demuxer and feeds them to an FFmpeg decoder, handing
 * back each decoded frame in turn. nextFrame first asks the decoder for a frame and reads another
 * packet only when it answers EAGAIN. At the end of input it sends a null packet once, to drain
 * the frames the decoder held back. Decode errors are counted rather than thrown, so a few damaged
 * packets are passed over, while a long run of them, a read error or a stream that decoded nothing
 * throws an Error naming the file.
 */
#include "Linux/FFmpeg/FFmpegAudioDecoder.h"

#include "Runtime/Error.h"

namespace tandrel::platform {

namespace {

// This many damaged packets in a row and the stream counts as undecodable.
constexpr int kMaxConsecutiveBadData = 64;

}  // namespace

FFmpegAudioDecoder::FFmpegAudioDecoder(FFmpegInput& input, int streamIndex) : input_(input), stream_(streamIndex) {
    auto* parameters = input.context()->streams[streamIndex]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
    if (decoder == nullptr) {
        throw Error("The audio of \u201C" + input.displayName() + "\u201D is in a format that cannot be decoded.");
    }
    codec_.reset(avcodec_alloc_context3(decoder));
    // The packet and frame were allocated by the member initializers before this body runs, so a
    // failed allocation of any of the three is reported here as ENOMEM.
    int status =
        codec_ && packet_ && frame_ ? avcodec_parameters_to_context(codec_.get(), parameters) : AVERROR(ENOMEM);
    if (status >= 0) status = avcodec_open2(codec_.get(), decoder, nullptr);
    if (status < 0) fail(status);
}

int FFmpegAudioDecoder::sampleRate() const { return codec_->sample_rate; }

void FFmpegAudioDecoder::fail(int status) const {
    throw Error("The audio of \u201C" + input_.displayName() +
                "\u201D could not be decoded: " + ffmpegErrorText(status) + ".");
}

// Counts a failure without ending the stream. The 65th in a row throws with the last status, and
// each frame nextFrame returns resets the count.
void FFmpegAudioDecoder::noteBadData(int status) {
    lastError_ = status;
    if (++consecutiveBadData_ > kMaxConsecutiveBadData) fail(status);
}

const AVFrame* FFmpegAudioDecoder::nextFrame() {
    for (;;) {
        int status = avcodec_receive_frame(codec_.get(), frame_.get());
        if (status == 0) {
            consecutiveBadData_ = 0;
            samplesDecoded_ += frame_->nb_samples;
            return frame_.get();
        }
        if (status == AVERROR_EOF) {
            // Packets that all failed are a broken stream, not a silent one.
            if (sawPackets_ && samplesDecoded_ == 0) fail(lastError_ != 0 ? lastError_ : AVERROR_INVALIDDATA);
            return nullptr;
        }
        // Any other status is a decode error of earlier input: it is counted, then the decoder is
        // asked again.
        if (status != AVERROR(EAGAIN)) {
            noteBadData(status);
            continue;
        }
        // Once the null packet has been sent no more packets go in, so EAGAIN here means nothing
        // more will come.
        if (draining_) return nullptr;

        status = av_read_frame(input_.context(), packet_.get());
        // End of input: a null packet puts the decoder into draining, after which receive_frame
        // gives the held frames and then AVERROR_EOF.
        if (status == AVERROR_EOF) {
            draining_ = true;
            avcodec_send_packet(codec_.get(), nullptr);
            continue;
        }
        if (status < 0) fail(status);
        // The demuxer returns packets of every stream in the file, and those of other streams are
        // dropped.
        if (packet_->stream_index != stream_) {
            av_packet_unref(packet_.get());
            continue;
        }
        sawPackets_ = true;
        status = avcodec_send_packet(codec_.get(), packet_.get());
        av_packet_unref(packet_.get());
        // A rejected packet is counted like a bad frame and skipped; it was already unreferenced,
        // so the packet is reused empty on the next read.
        if (status < 0) noteBadData(status);
    }
}

}  // namespace tandrel::platform
