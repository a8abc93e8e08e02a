#pragma once

#include "Platform/SpeechAudioConverter.h"

namespace tandrel::platform {

// Mono PCM16 resampling with libswresample; its filter state carries from one buffer to
// the next.
class SwrSpeechAudioConverterFactory final : public SpeechAudioConverterFactory {
public:
    std::unique_ptr<SpeechAudioConverter> makeConverter(int inputSampleRate, SpeechAudioFormat output) override;
};

}  // namespace tandrel::platform
