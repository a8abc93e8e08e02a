#pragma once

#include <string>

namespace tandrel {

// The recording phase as the hotkey monitor sees it. Two states are equal when their
// phase and, while recording, their hold flag are equal.
class HotkeyState {
public:
    enum class Phase { idle, recording, transcribing };

    static HotkeyState idle() { return HotkeyState(Phase::idle, false); }
    static HotkeyState recording(bool holdMode) { return HotkeyState(Phase::recording, holdMode); }
    static HotkeyState transcribing() { return HotkeyState(Phase::transcribing, false); }

    Phase phase() const { return phase_; }
    // Meaningful while recording: false = tap-to-toggle (or not yet decided), true = held.
    bool holdMode() const { return holdMode_; }

    friend bool operator==(const HotkeyState& a, const HotkeyState& b) {
        return a.phase_ == b.phase_ && (a.phase_ != Phase::recording || a.holdMode_ == b.holdMode_);
    }

    std::string description() const {
        switch (phase_) {
            case Phase::idle: return "idle";
            case Phase::recording: return holdMode_ ? "recording(holdMode: true)" : "recording(holdMode: false)";
            case Phase::transcribing: return "transcribing";
        }
        return "";
    }

private:
    HotkeyState(Phase phase, bool holdMode) : phase_(phase), holdMode_(holdMode) {}

    Phase phase_;
    bool holdMode_;
};

}  // namespace tandrel
