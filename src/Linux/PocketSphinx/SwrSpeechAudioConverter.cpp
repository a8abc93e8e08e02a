/*
 * Wraps a libswresample context set up for mono signed 16-bit samples, with one rate in and
 * another out. The factory returns null instead of throwing when a rate is not positive or setup
 * fails. The converter owns its context, frees it on destruction and keeps it across calls, so
 * input the resampler holds back is emitted by later calls.
 */
#include "Linux/PocketSphinx/SwrSpeechAudioConverter.h"

#include <climits>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libswresample/swresample.h>
}

#include "Runtime/Error.h"

namespace tandrel::platform {

namespace {

class SwrSpeechAudioConverter final : public SpeechAudioConverter {
public:
    SwrSpeechAudioConverter(SwrContext* context, int inputRate, int outputRate)
        : context_(context), inputRate_(inputRate), outputRate_(outputRate) {}
    ~SwrSpeechAudioConverter() override { swr_free(&context_); }
    SwrSpeechAudioConverter(const SwrSpeechAudioConverter&) = delete;
    SwrSpeechAudioConverter& operator=(const SwrSpeechAudioConverter&) = delete;

    int inputSampleRate() const override { return inputRate_; }

    SpeechAudioBuffer convert(const SpeechAudioBuffer& input, std::size_t capacity) override {
        // The context was set up for one input rate; audio at any other rate is refused.
        if (input.sampleRate != inputRate_) throw Error("Audio could not be converted: its sample rate changed.");
        // swr_convert counts frames as int.
        if (input.frameLength() > INT_MAX || capacity > INT_MAX) throw Error("Audio could not be converted: too long.");
        SpeechAudioBuffer output;
        output.sampleRate = outputRate_;
        // Sized to capacity so swr_convert can write up to that many frames, then cut to what it
        // wrote.
        output.samples.resize(capacity);
        // Mono packed audio has a single plane, so one pointer each is enough.
        const auto* in = reinterpret_cast<const std::uint8_t*>(input.samples.data());
        auto* out = reinterpret_cast<std::uint8_t*>(output.samples.data());
        int frames =
            swr_convert(context_, &out, static_cast<int>(capacity), &in, static_cast<int>(input.frameLength()));
        // A negative result is an AVERROR code, turned into text for the message.
        if (frames < 0) {
            char reason[AV_ERROR_MAX_STRING_SIZE] = {};
            av_strerror(frames, reason, sizeof reason);
            throw Error(std::string("Audio could not be converted: ") + reason + ".");
        }
        // Example: 480 frames at 48 kHz to 16 kHz with a capacity of 200 give about 160 frames,
        // fewer than the capacity.
        output.samples.resize(static_cast<std::size_t>(frames));
        return output;
    }

private:
    SwrContext* context_;
    int inputRate_;
    int outputRate_;
};

}  // namespace

std::unique_ptr<SpeechAudioConverter> SwrSpeechAudioConverterFactory::makeConverter(int inputSampleRate,
                                                                                    SpeechAudioFormat output) {
    // A zero or negative rate gives no converter.
    if (inputSampleRate <= 0 || output.sampleRate <= 0) return nullptr;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    SwrContext* context = nullptr;
    // If the options are not set, swr_init is skipped. Either failure frees the partial context
    // and gives no converter.
    if (swr_alloc_set_opts2(&context, &mono, AV_SAMPLE_FMT_S16, output.sampleRate, &mono, AV_SAMPLE_FMT_S16,
                            inputSampleRate, 0, nullptr) < 0 ||
        swr_init(context) < 0) {
        swr_free(&context);
        return nullptr;
    }
    return std::make_unique<SwrSpeechAudioConverter>(context, inputSampleRate, output.sampleRate);
}

}  // namespace tandrel::platform
