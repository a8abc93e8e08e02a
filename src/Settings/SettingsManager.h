#pragma once

#include <optional>
#include <string>

#include "Logging/Logger.h"
#include "Platform/LoginItem.h"
#include "Platform/UserDefaults.h"
#include "Runtime/Published.h"
#include "Settings/HotkeyConfiguration.h"

namespace tandrel {

namespace SettingsKey {
constexpr const char* hotkeyMode = "hotkeyMode";
constexpr const char* hotkeyKeyCode = "hotkeyKeyCode";
constexpr const char* hotkeyModifiers = "hotkeyModifiers";
constexpr const char* doubleTapThreshold = "doubleTapThreshold";
constexpr const char* inputDeviceUID = "inputDeviceUID";
constexpr const char* maxRecordingDuration = "maxRecordingDuration";
constexpr const char* transcriptionGlossary = "transcriptionGlossary";
constexpr const char* transcriptionCorrections = "transcriptionCorrections";
constexpr const char* appendSpaceAfterInsertion = "appendSpaceAfterInsertion";
constexpr const char* appendNewlineAfterInsertion = "appendNewlineAfterInsertion";
constexpr const char* soundFeedbackEnabled = "soundFeedbackEnabled";
}  // namespace SettingsKey

namespace SettingsDefault {
// Control+Option+Space: X11 key events never carry Fn, so the other platform's
// Shift+Fn default could not be pressed here.
constexpr long long hotkeyKeyCode = KeyCode::space;
constexpr long long hotkeyModifiers = ModifierFlag::control | ModifierFlag::option;
constexpr double doubleTapThreshold = 0.3;
constexpr const char* inputDeviceUID = "System Default";
constexpr double maxRecordingDuration = 300;
}  // namespace SettingsDefault

// Values outside these ranges read as the default, like values of the wrong type: a
// hold threshold of centuries makes every tap a hold, a chunk of a nanosecond rolls
// over without end, and neither may overflow when turned into a time.
namespace SettingsRange {
constexpr double doubleTapThresholdMinimum = 0.05;  // seconds
constexpr double doubleTapThresholdMaximum = 5;
constexpr double maxRecordingDurationMinimum = 1;  // seconds
constexpr double maxRecordingDurationMaximum = 24 * 60 * 60;
}  // namespace SettingsRange

// The user's preferences. Stored properties read and write the user defaults at every
// access and keep no copy; only the two flags publish changes.
class SettingsManager {
public:
    SettingsManager(UserDefaults& defaults, LoginItem& loginItem);

    std::string hotkeyModeRawValue() const;
    void setHotkeyModeRawValue(const std::string& value);
    long long hotkeyKeyCode() const;
    void setHotkeyKeyCode(long long value);
    long long hotkeyModifiers() const;
    void setHotkeyModifiers(long long value);
    double doubleTapThreshold() const;
    void setDoubleTapThreshold(double value);
    std::string inputDeviceUID() const;
    void setInputDeviceUID(const std::string& value);
    double maxRecordingDuration() const;
    void setMaxRecordingDuration(double value);
    std::string transcriptionGlossary() const;
    void setTranscriptionGlossary(const std::string& value);
    std::string transcriptionCorrections() const;
    void setTranscriptionCorrections(const std::string& value);
    bool appendSpaceAfterInsertion() const;
    void setAppendSpaceAfterInsertion(bool value);
    bool appendNewlineAfterInsertion() const;
    void setAppendNewlineAfterInsertion(bool value);
    bool soundFeedbackEnabled() const;
    void setSoundFeedbackEnabled(bool value);

    HotkeyMode hotkeyMode() const;
    void setHotkeyMode(HotkeyMode mode);
    HotkeyTrigger effectiveHotkeyTrigger() const;
    void setStandardHotkey(long long keyCode, long long modifiers);
    void setCapsLockHotkey();

    // Registers or unregisters the login item; a failure is logged and the flag then
    // shows the real state. Nothing is thrown.
    void setOpenAtLogin(bool enabled);

    Published<bool> isLearnModeActive{false};
    Published<bool> openAtLogin{false};

    UserDefaults& defaults() { return defaults_; }

private:
    double durationInRange(const char* key, double fallback, double minimum, double maximum) const;
    // The stored standard shortcut when both parts are in range and it is not empty
    // (key code 0 with no modifiers would make every plain key a shortcut).
    std::optional<HotkeyTrigger> storedStandardHotkey() const;

    UserDefaults& defaults_;
    LoginItem& loginItem_;
    Logger logger{LogCategory::settings};
};

}  // namespace tandrel
