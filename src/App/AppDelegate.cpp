#include "App/AppDelegate.h"

namespace tandrel {

AppDelegate::AppDelegate(Parts parts) : parts_(std::move(parts)) {}

void AppDelegate::applicationDidFinishLaunching() {
    parts_.menuBarController.setup(parts_.statusItem);
    parts_.recordingCoordinator.setup(&parts_.menuBarController);
    if (parts_.settings.hotkeyMode() == HotkeyMode::capsLock) {
        parts_.capsLockRemapManager.ensureRemapEnabled();
    } else {
        parts_.capsLockRemapManager.removeManagedRemap();  // a mapping a previous run left behind
    }
    parts_.hotkeyManager.start();
    // After launching has returned, so the status item is in place first.
    auto& permissions = parts_.permissionManager;
    parts_.mainQueue.post([&permissions] {
        permissions.requestMicrophoneAccess();
        permissions.checkAccessibilityPermission();
    });
}

void AppDelegate::applicationWillTerminate() {
    if (terminated_) return;
    terminated_ = true;
    parts_.capsLockRemapManager.setCaptureSessionDepth(0);
    parts_.capsLockRemapManager.removeManagedRemap();
    parts_.hotkeyManager.stop();
    parts_.recordingCoordinator.flushPendingTextToClipboard();
}

void AppDelegate::showSettingsWindowManually() {
    if (parts_.showSettingsWindow) parts_.showSettingsWindow();
}

}  // namespace tandrel
