#pragma once

#include "Linux/PocketSphinx/PocketSphinxRecognition.h"
#include "Linux/PocketSphinx/SwrSpeechAudioConverter.h"
#include "Settings/SettingsManager.h"
#include "Transcription/SpeechTranscriptionSupport.h"
#include "doubles/App/FakeLoginItem.h"
#include "doubles/Settings/FakeUserDefaults.h"
#include "doubles/Transcription/FixedUserLocale.h"

namespace tandrel::testing {

// The device's own recogniser composed as the program composes it, over settings of
// the test's own and the en_US locale.
struct OnDeviceSpeech {
    FakeUserDefaults defaults;
    FakeLoginItem loginItem;
    SettingsManager settings{defaults, loginItem};
    platform::PocketSphinxRecognition recognition;
    platform::SwrSpeechAudioConverterFactory converters;
    FixedUserLocale locale{"en_US"};
    SpeechTranscriptionSupport support{recognition, converters, locale, settings};
};

}  // namespace tandrel::testing
