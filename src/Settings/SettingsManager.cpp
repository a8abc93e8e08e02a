/*
 * Reads and writes settings through a UserDefaults store, with fallbacks for absent values and,
 * for durations, for non-positive or non-finite ones. The hotkey is kept as a mode plus key code
 * and modifiers, which effectiveHotkeyTrigger combines. Open-at-login lives in the LoginItem and
 * is mirrored in openAtLogin.
 */
#include "Settings/SettingsManager.h"

#include <cmath>

#include "Runtime/Error.h"

namespace tandrel {

SettingsManager::SettingsManager(UserDefaults& defaults, LoginItem& loginItem)
    : defaults_(defaults), loginItem_(loginItem) {
    // Seeded from the login item itself rather than the store, so the field starts out matching
    // the system's state.
    openAtLogin.set(loginItem_.isEnabled());
}

std::string SettingsManager::hotkeyModeRawValue() const {
    // An absent mode reads as the raw value of the standard mode.
    return defaults_.string(SettingsKey::hotkeyMode).value_or("standard");
}
void SettingsManager::setHotkeyModeRawValue(const std::string& value) {
    defaults_.setString(SettingsKey::hotkeyMode, value);
}

long long SettingsManager::hotkeyKeyCode() const {
    // An absent key code reads as the SettingsDefault value; no range check is made here.
    return defaults_.integer(SettingsKey::hotkeyKeyCode).value_or(SettingsDefault::hotkeyKeyCode);
}
void SettingsManager::setHotkeyKeyCode(long long value) { defaults_.setInteger(SettingsKey::hotkeyKeyCode, value); }

long long SettingsManager::hotkeyModifiers() const {
    return defaults_.integer(SettingsKey::hotkeyModifiers).value_or(SettingsDefault::hotkeyModifiers);
}
void SettingsManager::setHotkeyModifiers(long long value) { defaults_.setInteger(SettingsKey::hotkeyModifiers, value); }

// A duration that is not a positive finite number would stall or spin the timers
// that use it, so it reads as the default like a value of the wrong type.
double SettingsManager::positiveDuration(const char* key, double fallback) const {
    auto value = defaults_.real(key);
    // For example 0, -2, NaN and infinity all give fallback, while 0.25 is returned as is.
    if (!value || !std::isfinite(*value) || *value <= 0) return fallback;
    return *value;
}

double SettingsManager::doubleTapThreshold() const {
    return positiveDuration(SettingsKey::doubleTapThreshold, SettingsDefault::doubleTapThreshold);
}
// Stored unchecked: a bad value reaches the store but reads back as the default.
void SettingsManager::setDoubleTapThreshold(double value) { defaults_.setReal(SettingsKey::doubleTapThreshold, value); }

std::string SettingsManager::inputDeviceUID() const {
    return defaults_.string(SettingsKey::inputDeviceUID).value_or(SettingsDefault::inputDeviceUID);
}
void SettingsManager::setInputDeviceUID(const std::string& value) {
    defaults_.setString(SettingsKey::inputDeviceUID, value);
}

double SettingsManager::maxRecordingDuration() const {
    return positiveDuration(SettingsKey::maxRecordingDuration, SettingsDefault::maxRecordingDuration);
}
void SettingsManager::setMaxRecordingDuration(double value) {
    defaults_.setReal(SettingsKey::maxRecordingDuration, value);
}

std::string SettingsManager::transcriptionGlossary() const {
    return defaults_.string(SettingsKey::transcriptionGlossary).value_or("");
}
void SettingsManager::setTranscriptionGlossary(const std::string& value) {
    defaults_.setString(SettingsKey::transcriptionGlossary, value);
}

std::string SettingsManager::transcriptionCorrections() const {
    return defaults_.string(SettingsKey::transcriptionCorrections).value_or("");
}
void SettingsManager::setTranscriptionCorrections(const std::string& value) {
    defaults_.setString(SettingsKey::transcriptionCorrections, value);
}

bool SettingsManager::appendSpaceAfterInsertion() const {
    // Absent, a space is appended by default, while the newline flag below defaults to off.
    return defaults_.boolean(SettingsKey::appendSpaceAfterInsertion).value_or(true);
}
void SettingsManager::setAppendSpaceAfterInsertion(bool value) {
    defaults_.setBoolean(SettingsKey::appendSpaceAfterInsertion, value);
}

bool SettingsManager::appendNewlineAfterInsertion() const {
    return defaults_.boolean(SettingsKey::appendNewlineAfterInsertion).value_or(false);
}
void SettingsManager::setAppendNewlineAfterInsertion(bool value) {
    defaults_.setBoolean(SettingsKey::appendNewlineAfterInsertion, value);
}

bool SettingsManager::soundFeedbackEnabled() const {
    return defaults_.boolean(SettingsKey::soundFeedbackEnabled).value_or(true);
}
void SettingsManager::setSoundFeedbackEnabled(bool value) {
    defaults_.setBoolean(SettingsKey::soundFeedbackEnabled, value);
}

// Any raw text other than capsLock, a missing entry included, gives the standard mode.
HotkeyMode SettingsManager::hotkeyMode() const { return hotkeyModeFromRawValue(hotkeyModeRawValue()); }
void SettingsManager::setHotkeyMode(HotkeyMode mode) { setHotkeyModeRawValue(std::string(rawValue(mode))); }

HotkeyTrigger SettingsManager::effectiveHotkeyTrigger() const {
    // In caps-lock mode the stored key code and modifiers are ignored: the trigger is always F18
    // with no modifiers.
    if (hotkeyMode() == HotkeyMode::capsLock) return {.keyCode = KeyCode::f18, .modifiers = 0};
    return {.keyCode = hotkeyKeyCode(), .modifiers = hotkeyModifiers()};
}

void SettingsManager::setStandardHotkey(long long keyCode, long long modifiers) {
    setHotkeyMode(HotkeyMode::standard);
    setHotkeyKeyCode(keyCode);
    setHotkeyModifiers(modifiers);
}

void SettingsManager::setCapsLockHotkey() {
    setHotkeyMode(HotkeyMode::capsLock);
    // Stores F18 and no modifiers too, so the stored pair agrees with what effectiveHotkeyTrigger
    // returns for this mode.
    setHotkeyKeyCode(KeyCode::f18);
    setHotkeyModifiers(0);
}

void SettingsManager::setOpenAtLogin(bool enabled) {
    try {
        if (enabled) {
            loginItem_.enable();
        } else {
            loginItem_.disable();
        }
        // Set only after enable or disable returned, so observers never see a state the call
        // failed to reach.
        openAtLogin.set(enabled);
    } catch (const std::exception& error) {
        logger.error(std::string("Failed to update login item: ") + error.what());
        // On failure the field takes what the login item now reports, which may differ from both
        // the old and the requested value.
        openAtLogin.set(loginItem_.isEnabled());
    }
}

}  // namespace tandrel
