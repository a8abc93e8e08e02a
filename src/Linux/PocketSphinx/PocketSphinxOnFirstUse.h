#pragma once

#include <memory>

#include "Linux/PocketSphinx/PocketSphinxModule.h"
#include "Linux/Posix/ProgramModule.h"

namespace tandrel::platform {

// The recogniser as the program uses it: these ports load the PocketSphinx module at
// their first call (or at preload()), not while the program starts. When it cannot be
// loaded, recognition throws tandrel::Error with the reason at every call and the
// converters give none (the reason is told where preload() is called).
class PocketSphinxOnFirstUse {
public:
    PocketSphinxOnFirstUse();
    ~PocketSphinxOnFirstUse();
    PocketSphinxOnFirstUse(const PocketSphinxOnFirstUse&) = delete;
    PocketSphinxOnFirstUse& operator=(const PocketSphinxOnFirstUse&) = delete;

    SpeechRecognition& recognition();
    SpeechAudioConverterFactory& speechConverters();

    // Loads the module and makes the recogniser and the converter factory ahead of
    // their first use (an audio thread then never makes them), from any thread. Throws
    // tandrel::Error when the module cannot be loaded.
    void preload();

private:
    class RecognitionPort;
    class SpeechConvertersPort;

    ProgramModule<PocketSphinxModule> module_;
    std::unique_ptr<RecognitionPort> recognition_;
    std::unique_ptr<SpeechConvertersPort> speechConverters_;
};

}  // namespace tandrel::platform
