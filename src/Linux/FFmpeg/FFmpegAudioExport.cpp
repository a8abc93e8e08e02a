#include "Linux/FFmpeg/FFmpegAudioExport.h"

#include <algorithm>
#include <exception>
#include <span>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

#include "Linux/FFmpeg/FFmpegAudioDecoder.h"
#include "Runtime/Error.h"

namespace tandrel::platform {

namespace {

constexpr const char* kMuxer = "ipod";  // M4A
constexpr int kIOBufferSize = 64 * 1024;

// FFmpeg's output through a WritableFile. Errors of the file are kept to be rethrown
// once FFmpeg has returned, since they cannot pass through its C frames.
struct OutputFile {
    explicit OutputFile(WritableFile& destination) : file(destination) {}

    WritableFile& file;
    std::int64_t position = 0;
    std::int64_t size = 0;
    std::exception_ptr error;

#if LIBAVFORMAT_VERSION_MAJOR >= 61
    static int write(void* opaque, const std::uint8_t* data, int length){
#else
    static int write(void* opaque, std::uint8_t* data, int length) {
#endif
        auto& self = *static_cast<OutputFile*>(opaque);
    try {
        self.file.write(std::as_bytes(std::span(data, static_cast<std::size_t>(length))));
    } catch (...) {
        self.error = std::current_exception();
        return AVERROR(EIO);
    }
    self.position += length;
    self.size = std::max(self.size, self.position);
    return length;
}

static std::int64_t
seek(void* opaque, std::int64_t offset, int whence) {
    auto& self = *static_cast<OutputFile*>(opaque);
    if (whence & AVSEEK_SIZE) return self.size;
    std::int64_t target = 0;
    switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET: target = offset; break;
        case SEEK_CUR: target = self.position + offset; break;
        case SEEK_END: target = self.size + offset; break;
        default: return AVERROR(EINVAL);
    }
    if (target < 0) return AVERROR(EINVAL);
    try {
        self.file.seek(static_cast<std::uint64_t>(target));
    } catch (...) {
        self.error = std::current_exception();
        return AVERROR(EIO);
    }
    self.position = target;
    return target;
}
};  // namespace

struct Resources {
    AVFormatContext* output = nullptr;
    AVIOContext* io = nullptr;
    AVCodecContext* encoder = nullptr;
    SwrContext* resampler = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;

    ~Resources() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        if (fifo) av_audio_fifo_free(fifo);
        swr_free(&resampler);
        avcodec_free_context(&encoder);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        avformat_free_context(output);
    }
};

int chooseSampleRate(const AVCodec* encoder, int sourceRate) {
    if (encoder->supported_samplerates == nullptr) return sourceRate;
    for (const int* rate = encoder->supported_samplerates; *rate != 0; ++rate) {
        if (*rate == sourceRate) return sourceRate;
    }
    return 48000;
}

class Export {
public:
    Export(FFmpegInput& input, int stream, WritableFile& destination)
        : input_(input), decoder_(input, stream), file_(destination) {}

    void run() {
        openOutput();
        while (const AVFrame* decoded = decoder_.nextFrame()) {
            resample(decoded);
            encodeFullFrames(false);
        }
        resample(nullptr);
        encodeFullFrames(true);
        check(avcodec_send_frame(r_.encoder, nullptr));
        drainPackets();
        check(av_write_trailer(r_.output));
        if (samplesEncoded_ == 0) fail("there is no audio in it");
    }

private:
    [[noreturn]] void fail(const std::string& reason) {
        if (file_.error) std::rethrow_exception(file_.error);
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
        check(avformat_alloc_output_context2(&r_.output, nullptr, kMuxer, file_.file.path().c_str()));
        AVStream* stream = avformat_new_stream(r_.output, nullptr);
        r_.encoder = avcodec_alloc_context3(codec);
        r_.frame = av_frame_alloc();
        r_.packet = av_packet_alloc();
        if (!stream || !r_.encoder || !r_.frame || !r_.packet) fail("out of memory");

        const AVCodecContext* source = decoder_.codec();
        int channels = std::clamp(source->ch_layout.nb_channels, 1, 2);
        r_.encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
        r_.encoder->sample_rate = chooseSampleRate(codec, source->sample_rate);
        av_channel_layout_default(&r_.encoder->ch_layout, channels);
        r_.encoder->bit_rate = 96000 * channels;
        r_.encoder->time_base = AVRational{1, r_.encoder->sample_rate};
        if (r_.output->oformat->flags & AVFMT_GLOBALHEADER) r_.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        check(avcodec_open2(r_.encoder, codec, nullptr));
        check(avcodec_parameters_from_context(stream->codecpar, r_.encoder));
        stream->time_base = r_.encoder->time_base;

        auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIOBufferSize));
        if (buffer == nullptr) fail("out of memory");
        r_.io = avio_alloc_context(buffer, kIOBufferSize, 1, &file_, nullptr, &OutputFile::write, &OutputFile::seek);
        if (r_.io == nullptr) {
            av_free(buffer);
            fail("out of memory");
        }
        r_.output->pb = r_.io;
        r_.output->flags |= AVFMT_FLAG_CUSTOM_IO;
        check(avformat_write_header(r_.output, nullptr));

        r_.fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, channels, frameSize() * 4);
        if (r_.fifo == nullptr) fail("out of memory");
    }

    int frameSize() const { return r_.encoder->frame_size > 0 ? r_.encoder->frame_size : 1024; }

    // Into the FIFO at the encoder's format; a null frame flushes the resampler.
    void resample(const AVFrame* decoded) {
        if (decoded != nullptr &&
            (!r_.resampler || decoded->format != sourceFormat_ || decoded->sample_rate != sourceRate_ ||
             decoded->ch_layout.nb_channels != sourceChannels_)) {
            flushResampler();
            AVChannelLayout layout{};
            if (decoded->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
                av_channel_layout_default(&layout, decoded->ch_layout.nb_channels);
            } else {
                av_channel_layout_copy(&layout, &decoded->ch_layout);
            }
            int status = swr_alloc_set_opts2(
                &r_.resampler, &r_.encoder->ch_layout, AV_SAMPLE_FMT_FLTP, r_.encoder->sample_rate, &layout,
                static_cast<AVSampleFormat>(decoded->format), decoded->sample_rate, 0, nullptr);
            av_channel_layout_uninit(&layout);
            if (status >= 0) status = swr_init(r_.resampler);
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
        int capacity = swr_get_out_samples(r_.resampler, samples) + 32;
        check(av_audio_fifo_realloc(r_.fifo, av_audio_fifo_size(r_.fifo) + capacity));
        std::uint8_t** planes = nullptr;
        check(av_samples_alloc_array_and_samples(&planes, nullptr, r_.encoder->ch_layout.nb_channels, capacity,
                                                 AV_SAMPLE_FMT_FLTP, 0));
        int converted = swr_convert(r_.resampler, planes, capacity, const_cast<const std::uint8_t**>(data), samples);
        int written = converted > 0 ? av_audio_fifo_write(r_.fifo, reinterpret_cast<void**>(planes), converted) : 0;
        av_freep(&planes[0]);
        av_freep(&planes);
        check(converted);
        check(written);
    }

    void encodeFullFrames(bool last) {
        int size = frameSize();
        while (av_audio_fifo_size(r_.fifo) >= size || (last && av_audio_fifo_size(r_.fifo) > 0)) {
            int available = std::min(av_audio_fifo_size(r_.fifo), size);
            av_frame_unref(r_.frame);
            r_.frame->nb_samples = size;  // a short last frame is padded with silence
            r_.frame->format = AV_SAMPLE_FMT_FLTP;
            r_.frame->sample_rate = r_.encoder->sample_rate;
            check(av_channel_layout_copy(&r_.frame->ch_layout, &r_.encoder->ch_layout));
            check(av_frame_get_buffer(r_.frame, 0));
            check(av_samples_set_silence(r_.frame->extended_data, 0, size, r_.encoder->ch_layout.nb_channels,
                                         AV_SAMPLE_FMT_FLTP));
            check(av_audio_fifo_read(r_.fifo, reinterpret_cast<void**>(r_.frame->extended_data), available));
            r_.frame->pts = samplesEncoded_;
            samplesEncoded_ += available;
            check(avcodec_send_frame(r_.encoder, r_.frame));
            drainPackets();
        }
    }

    void drainPackets() {
        for (;;) {
            int status = avcodec_receive_packet(r_.encoder, r_.packet);
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
            check(status);
            r_.packet->stream_index = 0;
            av_packet_rescale_ts(r_.packet, r_.encoder->time_base, r_.output->streams[0]->time_base);
            check(av_interleaved_write_frame(r_.output, r_.packet));
        }
    }

    FFmpegInput& input_;
    FFmpegAudioDecoder decoder_;
    OutputFile file_;
    Resources r_;
    int sourceFormat_ = -1;
    int sourceRate_ = 0;
    int sourceChannels_ = 0;
    std::int64_t samplesEncoded_ = 0;
};

}  // namespace tandrel::platform

FFmpegAudioExportSession::FFmpegAudioExportSession(std::unique_ptr<FFmpegInput> input, int streamIndex)
    : input_(std::move(input)), stream_(streamIndex) {}

bool FFmpegAudioExportSession::isSupported() {
    return avcodec_find_encoder(AV_CODEC_ID_AAC) != nullptr && av_guess_format(kMuxer, nullptr, nullptr) != nullptr;
}

void FFmpegAudioExportSession::exportAudio(WritableFile& destination) { Export(*input_, stream_, destination).run(); }

}  // namespace tandrel::platform
