#pragma once

#include <functional>

#include "App/MenuBarController.h"
#include "App/MenuBarPresenter.h"
#include "App/PermissionManager.h"
#include "App/RecordingCoordinator.h"
#include "Hotkey/CapsLockRemapManager.h"
#include "Hotkey/HotkeyManager.h"
#include "Logging/Logger.h"
#include "Platform/Pasteboard.h"
#include "Platform/TemporaryFiles.h"
#include "Runtime/MainQueue.h"
#include "Runtime/Shared.h"
#include "Settings/SettingsManager.h"

namespace tandrel {

// Builds the running system once the application has started, in a fixed order, and
// undoes its system-wide changes when it ends. Main thread only.
class AppDelegate : public Shared<AppDelegate> {
public:
    struct Parts {
        MainQueue& mainQueue;
        SettingsManager& settings;
        MenuBarController& menuBarController;
        MenuBarPresenter& statusItem;
        RecordingCoordinator& recordingCoordinator;
        CapsLockRemapManager& capsLockRemapManager;
        HotkeyManager& hotkeyManager;
        PermissionManager& permissionManager;
        Pasteboard& pasteboard;
        TemporaryFiles& temporaryFiles;
        // Shows the settings window; none until the program has one.
        std::function<void()> showSettingsWindow;
    };

    explicit AppDelegate(Parts parts);

    void applicationDidFinishLaunching();
    // The one termination path: Quit and the termination signals both end here.
    void applicationWillTerminate();
    bool applicationShouldHandleReopen() const { return false; }
    void showSettingsWindowManually();

private:
    void removeFilesOfAnEarlierRun();

    Parts parts_;
    Logger logger{LogCategory::app};
    bool terminated_ = false;
};

}  // namespace tandrel
