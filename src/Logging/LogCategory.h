/*
 * Lists the logging categories and maps each one to the name written into log lines and passed to
 * the system log.
 */
#pragma once

#include <string_view>

namespace tandrel {

enum class LogCategory { app, hotkey, audio, transcription, insertion, settings, models };

constexpr std::string_view rawValue(LogCategory category) {
    switch (category) {
        case LogCategory::app: return "App";
        case LogCategory::hotkey: return "Hotkey";
        case LogCategory::audio: return "Audio";
        case LogCategory::transcription: return "Transcription";
        case LogCategory::insertion: return "Insertion";
        case LogCategory::settings: return "Settings";
        case LogCategory::models: return "Models";
    }
    // Reached only for a value outside the enumerators, which is then logged with an empty
    // category name.
    return "";
}

}  // namespace tandrel
