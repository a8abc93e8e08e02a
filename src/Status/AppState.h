#pragma once

#include <string>
#include <utility>

namespace tandrel {

// The app-wide status shown by the status item and the popover.
struct AppState {
    enum class Kind { error, idle, recording, liveTranscribing, transcribing };

    Kind kind = Kind::idle;
    std::string message;  // the error's text; empty for the other cases

    static AppState error(std::string message) { return {Kind::error, std::move(message)}; }
    static AppState idle() { return {Kind::idle, {}}; }
    static AppState recording() { return {Kind::recording, {}}; }
    static AppState liveTranscribing() { return {Kind::liveTranscribing, {}}; }
    static AppState transcribing() { return {Kind::transcribing, {}}; }

    friend bool operator==(const AppState&, const AppState&) = default;
};

}  // namespace tandrel
