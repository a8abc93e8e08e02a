/*
 * Turns one audio stream into mono 16-bit buffers at the rate the codec reports when it opens.
 * Each read takes frames from FFmpegAudioDecoder and passes them through a resampler that
 * configureMixdown builds for the frame's format, rate and channel count. The resampler is rebuilt
 * when any of these change. Conversions that produce no samples are skipped. At the end the
 * resampler's held samples are flushed into one last buffer, after which read returns nullopt.
 */
#include "Linux/FFmpeg/FFmpegAudioFileReader.h"

#include <climits>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "Runtime/Error.h"

namespace tandrel::platform {

// sampleRate_ is fixed from the codec at open, and each frame is converted to it, also when a
// later frame carries another rate.
FFmpegAudioFileReader::FFmpegAudioFileReader(std::unique_ptr<FFmpegInput> input, int streamIndex)
    : input_(std::move(input)), decoder_(*input_, streamIndex), sampleRate_(decoder_.sampleRate()) {
    // A zero or negative rate could not serve as the resampler's output rate, so it is refused
    // here.
    if (sampleRate_ <= 0) {
        throw Error("The audio of \u201C" + input_->displayName() + "\u201D has no sample rate.");
    }
}

void FFmpegAudioFileReader::configureMixdown(const AVFrame& frame) {
    if (mixdown_ && frame.format == mixdownFormat_ && frame.sample_rate == mixdownRate_ &&
        frame.ch_layout.nb_channels == mixdownChannels_) {
        return;
    }
    mixdown_.reset();
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    AVChannelLayout layout{};
    if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&layout, frame.ch_layout.nb_channels);
    } else {
        av_channel_layout_copy(&layout, &frame.ch_layout);
    }
    int status = swr_alloc_set_opts2(ffmpeg::fill(mixdown_), &mono, AV_SAMPLE_FMT_S16, sampleRate_, &layout,
                                     static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr);
    av_channel_layout_uninit(&layout);
    if (status >= 0) status = swr_init(mixdown_.get());
    if (status < 0) {
        // Reset so that a half-built context is not taken for a configured one on the next frame.
        mixdown_.reset();
        throw Error("The audio of \u201C" + input_->displayName() +
                    "\u201D could not be converted: " + ffmpegErrorText(status) + ".");
    }
    mixdownFormat_ = frame.format;
    mixdownRate_ = frame.sample_rate;
    mixdownChannels_ = frame.ch_layout.nb_channels;
}

std::optional<SpeechAudioBuffer> FFmpegAudioFileReader::read() {
    while (!finished_) {
        const AVFrame* frame = decoder_.nextFrame();
        SpeechAudioBuffer buffer;
        buffer.sampleRate = sampleRate_;
        int status = 0;
        if (frame == nullptr) {
            finished_ = true;
            // No frame ever came, so there is nothing held to flush.
            if (!mixdown_) return std::nullopt;
            // Room for the resampler's held output plus a margin of 32, and that size is passed to
            // swr_convert as the capacity in samples.
            buffer.samples.resize(static_cast<std::size_t>(swr_get_out_samples(mixdown_.get(), 0)) + 32);
            auto* out = reinterpret_cast<std::uint8_t*>(buffer.samples.data());
            status = swr_convert(mixdown_.get(), &out, static_cast<int>(buffer.samples.size()), nullptr, 0);
        } else {
            configureMixdown(*frame);
            buffer.samples.resize(static_cast<std::size_t>(swr_get_out_samples(mixdown_.get(), frame->nb_samples)) +
                                  32);
            auto* out = reinterpret_cast<std::uint8_t*>(buffer.samples.data());
            status = swr_convert(mixdown_.get(), &out, static_cast<int>(buffer.samples.size()),
                                 const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
        }
        if (status < 0) {
            throw Error("The audio of \u201C" + input_->displayName() +
                        "\u201D could not be converted: " + ffmpegErrorText(status) + ".");
        }
        // swr_convert returns the count of samples written, and the buffer is cut to it.
        buffer.samples.resize(static_cast<std::size_t>(status));
        // An empty result, as when the resampler holds back samples, moves on to the next frame
        // instead of returning an empty buffer.
        if (!buffer.samples.empty()) return buffer;
    }
    return std::nullopt;
}

}  // namespace tandrel::platform
