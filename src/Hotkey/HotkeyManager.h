#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Hotkey/HotkeyState.h"
#include "Logging/Logger.h"
#include "Platform/EventTap.h"
#include "Runtime/MainQueue.h"
#include "Runtime/OwnerLifetime.h"
#include "Runtime/ScheduledWork.h"
#include "Settings/SettingsManager.h"

namespace tandrel {

// Watches every keyboard event of the session, recognises the dictation shortcut,
// withholds its events from other applications and turns presses and releases into
// start, tap-to-toggle and stop requests to its owner. A short press starts a
// recording that the next press stops; a press held past the threshold records until
// it is released. Main thread only.
class HotkeyManager {
public:
    HotkeyManager(SettingsManager& settings, EventTapFactory& eventTaps, MainQueue& mainQueue);
    ~HotkeyManager();
    HotkeyManager(const HotkeyManager&) = delete;
    HotkeyManager& operator=(const HotkeyManager&) = delete;

    // Installs the tap for the shortcut stored now; a second call does nothing.
    void start();
    // Removes the tap; the state machine keeps its state.
    void stop();
    // Back to idle: no pending hold activation, key up, no Caps Lock source. The owner
    // calls it whenever a recording stops or cannot start, also from inside a callback.
    void resetToIdle();

    // The tap's callback: the tap-disabled notifications, then the matcher.
    EventDisposition eventCallback(const KeyEvent& event);
    // The matcher: whether the event passes to applications or is withheld.
    EventDisposition handleKeyEvent(const KeyEvent& event);

    const HotkeyState& state() const { return state_; }
    bool isKeyDown() const { return isKeyDown_; }
    bool isRunning() const { return eventTap_ != nullptr; }

    // Set once by the owner; each is called synchronously on the main thread from
    // inside the event handling, after the state change of its event.
    std::function<void()> onStartRecording;
    std::function<void(bool)> onRecordingModeChanged;  // true: continues in tap-to-toggle mode
    std::function<void()> onStopRecording;

private:
    // Which Caps Lock source pressed the shortcut: the key itself, seen through its
    // lock-state changes, or the F18 key the remap turns it into.
    enum class CapsLockEventSource { physical, surrogate };

    EventDisposition handleCapsLockModeEvent(const KeyEvent& event);
    void handleKeyDown();
    void handleKeyUp();
    void scheduleHoldActivation();
    void cancelPendingHoldActivation();

    SettingsManager& settings_;
    EventTapFactory& eventTaps_;
    MainQueue& mainQueue_;
    std::unique_ptr<EventTap> eventTap_;
    HotkeyState state_ = HotkeyState::idle();
    bool isKeyDown_ = false;
    std::optional<ScheduledWork> pendingHoldActivationTask_;
    bool capsLockPhysicalIsDown_ = false;
    std::optional<CapsLockEventSource> activeCapsLockSource_;
    Logger logger{LogCategory::hotkey};
    // Lets a scheduled hold activation tell whether the monitor still exists.
    OwnerLifetime lifetime_;
};

}  // namespace tandrel
