#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Hotkey/CapsLockRemapManager.h"
#include "Hotkey/HotkeyManager.h"
#include "Platform/EventTap.h"
#include "Runtime/MainQueue.h"
#include "Runtime/OwnerLifetime.h"
#include "Runtime/Published.h"
#include "Settings/SettingsManager.h"

namespace tandrel {

// What the shortcut controls show.
struct ShortcutCaptureState {
    long long capturedKeyCode = 0;
    long long capturedModifiers = 0;
    HotkeyMode capturedHotkeyMode = HotkeyMode::standard;
    bool isCapturing = false;
    std::optional<std::string> hotkeyErrorMessage;
    friend bool operator==(const ShortcutCaptureState&, const ShortcutCaptureState&) = default;
};

// The application's own keyboard monitor while capturing: the view installs a filter
// that hands each key event of the application to the handler, which answers whether
// the event is consumed.
class LocalKeyMonitor {
public:
    using Handler = std::function<bool(const KeyEvent&)>;
    virtual ~LocalKeyMonitor() = default;
    virtual void install(Handler handler) = 0;
    virtual void remove() = 0;
};

// Records a new dictation shortcut by having the user press it. Main thread only.
class ShortcutCapture {
public:
    struct Parts {
        SettingsManager& settings;
        CapsLockRemapManager& capsLockRemap;
        HotkeyManager& hotkeyManager;
        MainQueue& mainQueue;
        LocalKeyMonitor& keyMonitor;
    };

    static constexpr const char* remapBlockedMessage =
        "Caps Lock capture is unavailable because another Caps Lock remap is already active.";
    static constexpr const char* remapFailedMessage = "Failed to enable Caps Lock remap.";
    static constexpr const char* singleModifierMessage =
        "A single modifier key alone cannot be the shortcut on Linux. Hold another modifier or a key with it.";

    explicit ShortcutCapture(Parts parts);
    ~ShortcutCapture();
    ShortcutCapture(const ShortcutCapture&) = delete;
    ShortcutCapture& operator=(const ShortcutCapture&) = delete;

    void startCapturing();
    void stopCapturing();
    void cancelCapturing();
    void applyCapturedHotkey();
    void resetCapturedHotkeyFromSettings();
    // The field's click: cancels while capturing, else starts.
    void toggleCapturing();

    bool hasCapturedHotkey() const;
    // The field's text: the captured shortcut while capturing, else the saved one.
    std::string fieldText() const;

    // The monitor's handler: true when the event is consumed.
    bool handleKeyEvent(const KeyEvent& event);

    Published<ShortcutCaptureState> state;

private:
    void update(const std::function<void(ShortcutCaptureState&)>& change);
    void postStep(std::function<void(ShortcutCaptureState&)> step);
    void endCaptureSessionKeepingSavedMode();

    Parts parts_;
    bool monitorInstalled_ = false;
    OwnerLifetime lifetime_;
};

}  // namespace tandrel
