#pragma once

#include <functional>

#include "App/MenuBarController.h"
#include "App/MenuBarPresenter.h"
#include "App/PermissionManager.h"
#include "App/RecordingCoordinator.h"
#include "App/TranscriptWindowHost.h"
#include "App/TranscriptWindowRegistry.h"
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
class AppDelegate : public Shared<AppDelegate>, public TranscriptWindowHost {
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

    // The transcript windows of imported files, one per file; the composition root
    // gives the registry the factory of its windows.
    TranscriptWindowRegistry& transcriptWindows() { return transcriptWindowControllers_; }
    std::string showTranscriptionProgress(const std::string& sourceURL) override;
    void showTranscriptWindow(const std::string& windowID, const std::string& text,
                              const std::string& sourceURL) override;
    void showTranscriptionFailure(const std::string& windowID, const std::string& errorDescription,
                                  const std::string& sourceURL) override;

private:
    void removeFilesOfAnEarlierRun();

    Parts parts_;
    Logger logger{LogCategory::app};
    bool terminated_ = false;
    TranscriptWindowRegistry transcriptWindowControllers_;
};

}  // namespace tandrel
