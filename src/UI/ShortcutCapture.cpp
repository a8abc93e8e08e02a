/*
 * Runs the shortcut-recording flow. startCapturing sets the capture flags, clears the captured
 * shortcut, raises the Caps Lock remap's capture-session depth and installs the local key monitor.
 * Key events post steps to the main queue, which edit the captured shortcut only while capture
 * still runs. applyCapturedHotkey saves the result and restarts the hotkey manager.
 * cancelCapturing closes a running session and restores the saved shortcut. Every state change
 * goes through update.
 */
#include "UI/ShortcutCapture.h"

#include "UI/HotkeyText.h"

namespace tandrel {

namespace {
// Only the upper 16 bits of event flags are kept as modifiers.
constexpr std::uint64_t deviceIndependentMask = 0xFFFF0000;
}

ShortcutCapture::ShortcutCapture(Parts parts) : parts_(parts) {}

ShortcutCapture::~ShortcutCapture() {
    // The installed handler captures this, so it is removed here.
    if (monitorInstalled_) parts_.keyMonitor.remove();
}

void ShortcutCapture::update(const std::function<void(ShortcutCaptureState&)>& change) {
    auto next = state.get();
    change(next);
    // Publishes only when the state actually differs, so no-op edits notify no one.
    if (!(next == state.get())) state.set(std::move(next));
}

void ShortcutCapture::startCapturing() {
    update([](ShortcutCaptureState& s) { s.isCapturing = true; });
    parts_.settings.isLearnModeActive = true;
    update([](ShortcutCaptureState& s) {
        s.capturedKeyCode = 0;
        s.capturedModifiers = 0;
        s.capturedHotkeyMode = HotkeyMode::standard;
        s.hotkeyErrorMessage.reset();
    });
    // Each start raises the session depth by one.
    parts_.capsLockRemap.setCaptureSessionDepth(parts_.capsLockRemap.captureSessionDepth() + 1);
    // When the remap cannot be enabled, capture still runs but shows remapBlockedMessage.
    if (!parts_.capsLockRemap.ensureRemapEnabled()) {
        update([](ShortcutCaptureState& s) { s.hotkeyErrorMessage = remapBlockedMessage; });
    }
    if (!monitorInstalled_) {
        parts_.keyMonitor.install([this](const KeyEvent& event) { return handleKeyEvent(event); });
        monitorInstalled_ = true;
    }
}

void ShortcutCapture::stopCapturing() {
    // Stopping alone leaves the remap session open; cancel and apply close it.
    if (monitorInstalled_) {
        parts_.keyMonitor.remove();
        monitorInstalled_ = false;
    }
    update([](ShortcutCaptureState& s) { s.isCapturing = false; });
    parts_.settings.isLearnModeActive = false;
}

void ShortcutCapture::endCaptureSessionKeepingSavedMode() {
    // Closes the session, saying whether the saved shortcut uses Caps Lock.
    parts_.capsLockRemap.endCaptureSession(parts_.settings.hotkeyMode() == HotkeyMode::capsLock);
}

void ShortcutCapture::cancelCapturing() {
    // Only a running capture has a session to close: closing or reopening the window
    // while idle must leave the remap and the Caps Lock lock alone.
    const bool wasCapturing = state.get().isCapturing;
    stopCapturing();
    if (wasCapturing) endCaptureSessionKeepingSavedMode();
    resetCapturedHotkeyFromSettings();
}

void ShortcutCapture::toggleCapturing() {
    if (state.get().isCapturing) {
        cancelCapturing();
    } else {
        startCapturing();
    }
}

void ShortcutCapture::applyCapturedHotkey() {
    // Copied before stopCapturing clears isCapturing.
    const auto captured = state.get();
    if (!captured.isCapturing) return;
    stopCapturing();
    if (captured.capturedHotkeyMode == HotkeyMode::standard) {
        parts_.settings.setStandardHotkey(captured.capturedKeyCode, captured.capturedModifiers);
        parts_.capsLockRemap.removeManagedRemap();
    } else {
        // If Caps Lock was captured but the remap fails, the saved shortcut stays, the session
        // closes by the saved mode, and the hotkey manager is not restarted.
        if (!parts_.capsLockRemap.ensureRemapEnabled()) {
            update([](ShortcutCaptureState& s) { s.hotkeyErrorMessage = remapFailedMessage; });
            resetCapturedHotkeyFromSettings();
            endCaptureSessionKeepingSavedMode();
            return;
        }
        parts_.settings.setCapsLockHotkey();
    }
    parts_.capsLockRemap.endCaptureSession(captured.capturedHotkeyMode == HotkeyMode::capsLock);
    // Stop then start, so the manager takes up the newly saved shortcut.
    parts_.hotkeyManager.stop();
    parts_.hotkeyManager.start();
}

void ShortcutCapture::resetCapturedHotkeyFromSettings() {
    const auto mode = parts_.settings.hotkeyMode();
    const auto keyCode = parts_.settings.hotkeyKeyCode();
    const auto modifiers = parts_.settings.hotkeyModifiers();
    update([&](ShortcutCaptureState& s) {
        s.capturedHotkeyMode = mode;
        s.capturedKeyCode = keyCode;
        s.capturedModifiers = modifiers;
    });
}

bool ShortcutCapture::hasCapturedHotkey() const {
    const auto& s = state.get();
    // Caps Lock mode counts even with key code 0; standard mode needs a key or a modifier.
    return s.capturedHotkeyMode == HotkeyMode::capsLock || s.capturedKeyCode != 0 || s.capturedModifiers != 0;
}

std::string ShortcutCapture::fieldText() const {
    const auto& s = state.get();
    if (s.isCapturing) return formatHotkey(s.capturedHotkeyMode, s.capturedKeyCode, s.capturedModifiers);
    return formatHotkey(parts_.settings.hotkeyMode(), parts_.settings.hotkeyKeyCode(),
                        parts_.settings.hotkeyModifiers());
}

bool ShortcutCapture::showsSingleModifierNote() const {
    const auto& s = state.get();
    if (s.isCapturing) {
        return s.capturedHotkeyMode == HotkeyMode::standard &&
               isSingleModifierAlone(s.capturedKeyCode, s.capturedModifiers);
    }
    return hotkeyModeFromRawValue(parts_.settings.hotkeyModeRawValue()) == HotkeyMode::standard &&
           isSingleModifierAlone(parts_.settings.hotkeyKeyCode(), parts_.settings.hotkeyModifiers());
}

void ShortcutCapture::postStep(std::function<void(ShortcutCaptureState&)> step) {
    parts_.mainQueue.post(lifetime_, [this, step = std::move(step)] {
        // The check runs when the step executes, not when it was posted, so events queued before a
        // stop change nothing.
        if (!state.get().isCapturing) return;
        update(step);
    });
}

bool ShortcutCapture::handleKeyEvent(const KeyEvent& event) {
    if (!state.get().isCapturing) return false;
    const auto keyCode = event.keyCode;
    const auto mask = static_cast<long long>(event.flags & deviceIndependentMask);
    switch (event.type) {
        case KeyEventType::keyDown:
            postStep([keyCode, mask](ShortcutCaptureState& s) {
                // An F18 press records Caps Lock mode with no modifiers.
                if (keyCode == KeyCode::f18) {
                    s.capturedHotkeyMode = HotkeyMode::capsLock;
                    s.capturedKeyCode = KeyCode::f18;
                    s.capturedModifiers = 0;
                } else {
                    s.capturedHotkeyMode = HotkeyMode::standard;
                    s.capturedKeyCode = keyCode;
                    s.capturedModifiers = mask;
                }
            });
            return true;
        case KeyEventType::keyUp:
            postStep([keyCode, mask](ShortcutCaptureState& s) {
                // Releasing the captured key clears it. After Ctrl+A, releasing A while Ctrl is
                // held leaves key 0 with Ctrl, so the capture becomes Ctrl alone.
                if (s.capturedHotkeyMode != HotkeyMode::standard || keyCode != s.capturedKeyCode) return;
                s.capturedKeyCode = 0;
                if (mask != 0) s.capturedModifiers = mask;
            });
            return true;
        case KeyEventType::flagsChanged:
            postStep([mask](ShortcutCaptureState& s) {
                // All-zero flags are ignored, so releasing every modifier keeps the last set.
                if (s.capturedHotkeyMode == HotkeyMode::standard && mask != 0) s.capturedModifiers = mask;
            });
            // Modifier changes are recorded but not consumed.
            return false;
        default: return false;
    }
}

}  // namespace tandrel
