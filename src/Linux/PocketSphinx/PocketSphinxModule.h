#pragma once

#include <memory>

#include "Platform/SpeechAudioConverter.h"
#include "Platform/SpeechRecognition.h"

namespace tandrel::platform {

// What the PocketSphinx module (this folder's recogniser and its resampling in a shared
// object of their own) makes for the program. The program loads it on first use
// (PocketSphinxOnFirstUse), so that the recogniser's libraries are not loaded while it
// starts. What it makes is owned by the caller; the module itself is never unloaded.
class PocketSphinxModule {
public:
    static constexpr const char* fileName = "tandrel-pocketsphinx.so";
    static constexpr const char* entry = "tandrelPocketSphinxModule";

    virtual ~PocketSphinxModule() = default;
    virtual std::unique_ptr<SpeechRecognition> makeRecognition() = 0;
    virtual std::unique_ptr<SpeechAudioConverterFactory> makeSpeechConverters() = 0;
};

}  // namespace tandrel::platform
