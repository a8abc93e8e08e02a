/*
 * Exports one audio stream as an M4A file through the destination, copying AAC packets when the
 * muxer takes them and otherwise decoding, resampling and encoding to AAC. In the re-encode path
 * Export::run opens the muxer and encoder first. Each decoded frame is then resampled into a FIFO
 * as planar float at the encoder's rate and layout, and encoder-sized frames are cut from it. At
 * the end the resampler is flushed, the last partial frame is padded and sent, the encoder is
 * drained and the trailer is written. Each failure first goes through output_.rethrowIfFailed
 * before FFmpeg's reason is thrown.
 */
#include "Linux/FFmpeg/FFmpegAudioExport.h"

#include <algorithm>
#include <exception>
#include <span>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "Linux/FFmpeg/FFmpegAudioDecoder.h"
#include "Linux/FFmpeg/FFmpegAudioTrackCopy.h"
#include "Linux/FFmpeg/FFmpegResources.h"
#include "Linux/FFmpeg/FFmpegWritableOutput.h"
#include "Runtime/Error.h"

namespace tandrel::platform {

namespace {

// isSupported looks this muxer up as well.
constexpr const char* kMuxer = "ipod";  // M4A

struct Resources {
    ffmpeg::OutputFormatContext output;
    ffmpeg::CodecContext encoder;
    ffmpeg::Resampler resampler;
    ffmpeg::AudioFifo fifo;
    ffmpeg::Frame frame;
    ffmpeg::Packet packet;
};

// Keeps the source rate when the encoder lists it, or when it lists no rates at all, and otherwise
// takes 48000. A 22050 Hz source with an encoder whose list lacks 22050 gets 48000 and is
// resampled up.
int chooseSampleRate(const AVCodec* encoder, int sourceRate) {
    if (encoder->supported_samplerates == nullptr) return sourceRate;
    for (const int* rate = encoder->supported_samplerates; *rate != 0; ++rate) {
        if (*rate == sourceRate) return sourceRate;
    }
    return 48000;
}

class Export {
public:
    Export(FFmpegInput& input, int stream, WritableFile& destination, std::stop_token stop)
        : input_(input), decoder_(input, stream), output_(destination), stop_(std::move(stop)) {}

    void run() {
        openOutput();
        while (const AVFrame* decoded = decoder_.nextFrame()) {
            // A long video takes minutes: a closed window or a quit ends it at the next frame.
            if (stop_.stop_requested()) return;
            resample(decoded);
            encodeFullFrames(false);
        }
        // After the last frame the resampler's held samples go into the FIFO, then the rest is
        // encoded and the final short frame is padded.
        resample(nullptr);
        encodeFullFrames(true);
        // A null frame puts the encoder into draining, and drainPackets then writes its delayed
        // packets until AVERROR_EOF.
        check(avcodec_send_frame(r_.encoder.get(), nullptr));
        drainPackets();
        check(av_write_trailer(r_.output.get()));
        // Checked after the trailer, so a stream that decoded no samples is reported as an error
        // and not left as a finished empty file.
        if (samplesEncoded_ == 0) fail("there is no audio in it");
    }

private:
    [[noreturn]] void fail(const std::string& reason) {
        output_.rethrowIfFailed();
        throw Error("The audio track of \u201C" + input_.displayName() + "\u201D could not be exported: " + reason +
                    ".");
    }
    void check(int status) {
        if (status < 0) fail(ffmpegErrorText(status));
    }

    void openOutput() {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (codec == nullptr) fail("no AAC encoder is available");
        // The name only tells the muxer what kind of file it writes.
        check(avformat_alloc_output_context2(ffmpeg::fill(r_.output), nullptr, kMuxer, output_.file().path().c_str()));
        AVStream* stream = avformat_new_stream(r_.output.get(), nullptr);
        r_.encoder.reset(avcodec_alloc_context3(codec));
        r_.frame.reset(av_frame_alloc());
        r_.packet.reset(av_packet_alloc());
        if (!stream || !r_.encoder || !r_.frame || !r_.packet) fail("out of memory");

        const AVCodecContext* source = decoder_.codec();
        // AAC is written as mono or stereo only: a 6-channel source gets 2 and a zero-channel
        // layout gets 1, and the resampler does the downmix.
        int channels = std::clamp(source->ch_layout.nb_channels, 1, 2);
        r_.encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
        r_.encoder->sample_rate = chooseSampleRate(codec, source->sample_rate);
        av_channel_layout_default(&r_.encoder->ch_layout, channels);
        // 96 kbit/s per channel: 96000 for mono, 192000 for stereo.
        r_.encoder->bit_rate = 96000 * channels;
        // The time base is one sample, so a frame's pts is the count of samples encoded before it.
        r_.encoder->time_base = AVRational{1, r_.encoder->sample_rate};
        // When the container keeps codec setup in its header, this flag makes the encoder provide
        // that extradata before the header is written.
        if (r_.output->oformat->flags & AVFMT_GLOBALHEADER) r_.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        check(avcodec_open2(r_.encoder.get(), codec, nullptr));
        check(avcodec_parameters_from_context(stream->codecpar, r_.encoder.get()));
        stream->time_base = r_.encoder->time_base;

        if (output_.context() == nullptr) fail("out of memory");
        // The muxer writes through the destination's own I/O context instead of opening the path,
        // and CUSTOM_IO marks that context as supplied by the caller.
        r_.output->pb = output_.context();
        r_.output->flags |= AVFMT_FLAG_CUSTOM_IO;
        check(avformat_write_header(r_.output.get(), nullptr));

        // A first size of four frames; convertInto grows the FIFO before each write.
        r_.fifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, channels, frameSize() * 4));
        if (r_.fifo == nullptr) fail("out of memory");
    }

    // An encoder that takes any frame size reports 0, and 1024 is used then.
    int frameSize() const { return r_.encoder->frame_size > 0 ? r_.encoder->frame_size : 1024; }

    // Into the FIFO at the encoder's format; a null frame flushes the resampler.
    void resample(const AVFrame* decoded) {
        // A resampler is built on the first frame and rebuilt whenever format, rate or channel
        // count change mid-stream. The old one's held samples are flushed into the FIFO first, so
        // none are lost.
        if (decoded != nullptr &&
            (!r_.resampler || decoded->format != sourceFormat_ || decoded->sample_rate != sourceRate_ ||
             decoded->ch_layout.nb_channels != sourceChannels_)) {
            flushResampler();
            AVChannelLayout layout{};
            // An unspecified order gives only a channel count, so the default layout for that
            // count is assumed.
            if (decoded->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
                av_channel_layout_default(&layout, decoded->ch_layout.nb_channels);
            } else {
                av_channel_layout_copy(&layout, &decoded->ch_layout);
            }
            int status = swr_alloc_set_opts2(
                ffmpeg::fill(r_.resampler), &r_.encoder->ch_layout, AV_SAMPLE_FMT_FLTP, r_.encoder->sample_rate,
                &layout, static_cast<AVSampleFormat>(decoded->format), decoded->sample_rate, 0, nullptr);
            av_channel_layout_uninit(&layout);
            if (status >= 0) status = swr_init(r_.resampler.get());
            check(status);
            sourceFormat_ = decoded->format;
            sourceRate_ = decoded->sample_rate;
            sourceChannels_ = decoded->ch_layout.nb_channels;
        }
        if (decoded == nullptr) {
            flushResampler();
            return;
        }
        convertInto(decoded->extended_data, decoded->nb_samples);
    }

    void flushResampler() {
        if (r_.resampler) convertInto(nullptr, 0);
    }

    void convertInto(std::uint8_t* const* data, int samples) {
        // swr_get_out_samples bounds the output for this input plus what the resampler holds, and
        // 32 is added as margin. The FIFO is grown by that many before writing.
        int capacity = swr_get_out_samples(r_.resampler.get(), samples) + 32;
        check(av_audio_fifo_realloc(r_.fifo.get(), av_audio_fifo_size(r_.fifo.get()) + capacity));
        std::uint8_t** planes = nullptr;
        check(av_samples_alloc_array_and_samples(&planes, nullptr, r_.encoder->ch_layout.nb_channels, capacity,
                                                 AV_SAMPLE_FMT_FLTP, 0));
        // Null data with zero samples makes swr_convert flush its delay.
        int converted =
            swr_convert(r_.resampler.get(), planes, capacity, const_cast<const std::uint8_t**>(data), samples);
        int written =
            converted > 0 ? av_audio_fifo_write(r_.fifo.get(), reinterpret_cast<void**>(planes), converted) : 0;
        // The temporary planes are freed before the checks, so a throw does not leave them
        // allocated.
        av_freep(&planes[0]);
        av_freep(&planes);
        check(converted);
        check(written);
    }

    void encodeFullFrames(bool last) {
        int size = frameSize();
        // Full frames are cut while enough samples wait, and when last is set, one final partial
        // frame too. With a frame size of 1024 and 2500 left at the end, that gives two full
        // frames and then one with 452 real samples and 572 of silence.
        while (av_audio_fifo_size(r_.fifo.get()) >= size || (last && av_audio_fifo_size(r_.fifo.get()) > 0)) {
            int available = std::min(av_audio_fifo_size(r_.fifo.get()), size);
            av_frame_unref(r_.frame.get());
            r_.frame->nb_samples = size;  // a short last frame is padded with silence
            r_.frame->format = AV_SAMPLE_FMT_FLTP;
            r_.frame->sample_rate = r_.encoder->sample_rate;
            check(av_channel_layout_copy(&r_.frame->ch_layout, &r_.encoder->ch_layout));
            check(av_frame_get_buffer(r_.frame.get(), 0));
            check(av_samples_set_silence(r_.frame->extended_data, 0, size, r_.encoder->ch_layout.nb_channels,
                                         AV_SAMPLE_FMT_FLTP));
            check(av_audio_fifo_read(r_.fifo.get(), reinterpret_cast<void**>(r_.frame->extended_data), available));
            // pts counts only real samples, so the padding of the last frame does not count toward
            // samplesEncoded_.
            r_.frame->pts = samplesEncoded_;
            samplesEncoded_ += available;
            check(avcodec_send_frame(r_.encoder.get(), r_.frame.get()));
            drainPackets();
        }
    }

    // Writes every packet the encoder has ready. EAGAIN (more input needed) and EOF (fully
    // drained) both end the loop.
    void drainPackets() {
        for (;;) {
            int status = avcodec_receive_packet(r_.encoder.get(), r_.packet.get());
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
            check(status);
            r_.packet->stream_index = 0;
            // The output has one stream. Timestamps go from the encoder's 1/rate base to the base
            // the muxer settled on in write_header.
            av_packet_rescale_ts(r_.packet.get(), r_.encoder->time_base, r_.output->streams[0]->time_base);
            check(av_interleaved_write_frame(r_.output.get(), r_.packet.get()));
        }
    }

    FFmpegInput& input_;
    FFmpegAudioDecoder decoder_;
    FFmpegWritableOutput output_;  // outlives the muxer in r_
    std::stop_token stop_;
    Resources r_;
    // Format, rate and channels the current resampler was built for.
    int sourceFormat_ = -1;
    int sourceRate_ = 0;
    int sourceChannels_ = 0;
    std::int64_t samplesEncoded_ = 0;
};

}  // namespace

FFmpegAudioExportSession::FFmpegAudioExportSession(std::unique_ptr<FFmpegInput> input, int streamIndex)
    : input_(std::move(input)), stream_(streamIndex) {}

bool FFmpegAudioExportSession::isSupported() {
    return avcodec_find_encoder(AV_CODEC_ID_AAC) != nullptr && av_guess_format(kMuxer, nullptr, nullptr) != nullptr;
}

void FFmpegAudioExportSession::exportAudio(WritableFile& destination, std::stop_token stop) {
    // AAC is first tried as a straight packet copy.
    if (FFmpegAudioTrackCopy::canCopy(*input_, stream_)) {
        if (FFmpegAudioTrackCopy::copy(*input_, stream_, destination, stop) == FFmpegAudioTrackCopy::Outcome::copied) {
            return;
        }
        // What the muxer would not take as it is is decoded and encoded again, from the
        // start of the file and into an empty destination.
        input_ = std::make_unique<FFmpegInput>(input_->path());
        destination.seek(0);
        destination.truncate(0);
    }
    // Export is built only here, so its decoder opens the stream of the input in use now, which
    // may be the reopened one.
    Export(*input_, stream_, destination, std::move(stop)).run();
}

}  // namespace tandrel::platform
