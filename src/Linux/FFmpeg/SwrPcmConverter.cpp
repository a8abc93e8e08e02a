/*
 * Converts captured planar float audio of any channel count into mono 16-bit samples at a target
 * rate, using libswresample. The factory accepts only that shape of conversion and returns null
 * instead of throwing. The converter mixes all channels equally and leaves whatever does not fit
 * the output buffer in the context for the next call. Setup and conversion errors become
 * tandrel::Error carrying FFmpeg's text.
 */
#include "Linux/FFmpeg/SwrPcmConverter.h"

#include <algorithm>
#include <climits>
#include <string>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
}

#include "Runtime/Error.h"

namespace tandrel::platform {

namespace {

std::string describe(int status) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    // The zeroed buffer keeps the text terminated within AV_ERROR_MAX_STRING_SIZE.
    av_strerror(status, text, sizeof text);
    return text;
}

[[noreturn]] void fail(const char* what, int status) { throw Error(std::string(what) + ": " + describe(status)); }

}  // namespace

SwrPcmConverter::SwrPcmConverter(const AudioStreamFormat& from, const AudioStreamFormat& to)
    : channelCount_(from.channelCount), planes_(static_cast<std::size_t>(from.channelCount)) {
    AVChannelLayout inLayout;
    AVChannelLayout outLayout;
    av_channel_layout_default(&inLayout, from.channelCount);
    av_channel_layout_default(&outLayout, 1);
    int status =
        swr_alloc_set_opts2(ffmpeg::fill(context_), &outLayout, AV_SAMPLE_FMT_S16, static_cast<int>(to.sampleRate),
                            &inLayout, AV_SAMPLE_FMT_FLTP, static_cast<int>(from.sampleRate), 0, nullptr);
    // Both layouts are released before status is checked, so neither the success path nor the
    // failure path leaks them.
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (status < 0) fail("Could not set up the audio converter", status);

    if (channelCount_ > 1) {
        // An even mix of all channels, whatever their layout says about positions.
        std::vector<double> matrix(static_cast<std::size_t>(channelCount_), 1.0 / channelCount_);
        status = swr_set_matrix(context_.get(), matrix.data(), channelCount_);
        if (status < 0) fail("Could not set up the audio converter", status);
    }
    status = swr_init(context_.get());
    if (status < 0) fail("Could not set up the audio converter", status);
}

std::size_t SwrPcmConverter::convert(const AudioPCMBuffer& input, std::span<std::int16_t> output) {
    // planes_ was sized for the channel count given at construction, so a different count is
    // refused before any pointers are written.
    if (input.channelCount() != channelCount_) throw Error("The captured audio changed its channel count");
    for (int c = 0; c < channelCount_; ++c) {
        planes_[static_cast<std::size_t>(c)] = reinterpret_cast<const std::uint8_t*>(input.channel(c).data());
    }
    std::uint8_t* outPlanes[1] = {reinterpret_cast<std::uint8_t*>(output.data())};
    // swr_convert takes int counts, so both sizes are clamped to INT_MAX.
    auto capacity = static_cast<int>(std::min<std::size_t>(output.size(), INT_MAX));
    auto frames = static_cast<int>(std::min<std::size_t>(input.frameLength(), INT_MAX));
    // What does not fit stays in the context and comes out with the next buffer.
    int converted = swr_convert(context_.get(), outPlanes, capacity, planes_.data(), frames);
    if (converted < 0) fail("Audio conversion failed", converted);
    return static_cast<std::size_t>(converted);
}

std::unique_ptr<AudioFormatConverter> SwrPcmConverterFactory::makeConverter(const AudioStreamFormat& from,
                                                                            const AudioStreamFormat& to) {
    // The range checks keep the int casts in the constructor from overflowing, and limit input to
    // between 1 and 64 channels.
    bool supported = from.sampleType == AudioStreamFormat::SampleType::float32 && !from.interleaved &&
                     from.channelCount >= 1 && from.channelCount <= 64 && from.sampleRate >= 1 &&
                     from.sampleRate <= INT_MAX && to.sampleType == AudioStreamFormat::SampleType::int16 &&
                     to.channelCount == 1 && to.sampleRate >= 1 && to.sampleRate <= INT_MAX;
    if (!supported) return nullptr;
    try {
        return std::make_unique<SwrPcmConverter>(from, to);
    } catch (const Error&) {
        return nullptr;
    }
}

}  // namespace tandrel::platform
