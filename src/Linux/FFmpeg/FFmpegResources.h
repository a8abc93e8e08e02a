#pragma once

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

// Owners of FFmpeg's contexts: each frees its object the one way FFmpeg asks for, so no
// error path has to list what to free.
namespace tandrel::platform::ffmpeg {

namespace detail {

struct InputCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct OutputFreer {
    void operator()(AVFormatContext* context) const { avformat_free_context(context); }
};
struct CodecFreer {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ResamplerFreer {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
struct AudioFifoFreer {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};
// An I/O context opened by avio_open2 (closes the file).
struct IOCloser {
    void operator()(AVIOContext* context) const { avio_closep(&context); }
};
// An I/O context of our own callbacks (avio_alloc_context): its buffer is ours too.
struct CustomIOFreer {
    void operator()(AVIOContext* context) const {
        av_freep(&context->buffer);
        avio_context_free(&context);
    }
};
struct DictionaryFreer {
    void operator()(AVDictionary* dictionary) const { av_dict_free(&dictionary); }
};

}  // namespace detail

// A demuxer opened by avformat_open_input.
using InputFormatContext = std::unique_ptr<AVFormatContext, detail::InputCloser>;
// A muxer from avformat_alloc_output_context2; its I/O is owned separately.
using OutputFormatContext = std::unique_ptr<AVFormatContext, detail::OutputFreer>;
using CodecContext = std::unique_ptr<AVCodecContext, detail::CodecFreer>;
using Frame = std::unique_ptr<AVFrame, detail::FrameFreer>;
using Packet = std::unique_ptr<AVPacket, detail::PacketFreer>;
using Resampler = std::unique_ptr<SwrContext, detail::ResamplerFreer>;
using AudioFifo = std::unique_ptr<AVAudioFifo, detail::AudioFifoFreer>;
using FileIOContext = std::unique_ptr<AVIOContext, detail::IOCloser>;
using CustomIOContext = std::unique_ptr<AVIOContext, detail::CustomIOFreer>;

// Options for FFmpeg's open calls; whatever FFmpeg leaves in them is freed.
class Options {
public:
    Options() = default;
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;
    ~Options() { av_dict_free(&dictionary_); }

    Options& set(const char* key, const char* value) {
        av_dict_set(&dictionary_, key, value, 0);
        return *this;
    }
    // For the calls that take AVDictionary**.
    AVDictionary** get() { return &dictionary_; }

private:
    AVDictionary* dictionary_ = nullptr;
};

// Fills a holder through FFmpeg's "pointer to a pointer" out-parameters:
// `swr_alloc_set_opts2(ffmpeg::fill(resampler), ...)`. Whatever the call left there
// is taken over when the statement ends, also on failure.
template <class Holder>
class Filling {
public:
    explicit Filling(Holder& holder) : holder_(holder), raw_(holder.release()) {}
    ~Filling() { holder_.reset(raw_); }
    Filling(const Filling&) = delete;
    Filling& operator=(const Filling&) = delete;

    operator typename Holder::pointer *() { return &raw_; }

private:
    Holder& holder_;
    typename Holder::pointer raw_;
};

template <class Holder>
Filling<Holder> fill(Holder& holder) {
    return Filling<Holder>(holder);
}

}  // namespace tandrel::platform::ffmpeg
