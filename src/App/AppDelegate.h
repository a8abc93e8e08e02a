#pragma once

#include <functional>

#include "App/ImportedMediaTranscription.h"
#include "App/MenuBarController.h"
#include "App/MenuBarPresenter.h"
#include "App/PermissionManager.h"
#include "App/RecordingCoordinator.h"
#include "App/TranscriptWindowRegistry.h"
#include "Hotkey/CapsLockRemapManager.h"
#include "Hotkey/HotkeyManager.h"
#include "Logging/Logger.h"
#include "Platform/Pasteboard.h"
#include "Platform/TemporaryFiles.h"
#include "Runtime/MainQueue.h"
#include "Runtime/OwnerLifetime.h"
#include "Runtime/TaskRunner.h"
#include "Settings/SettingsManager.h"

namespace tandrel {

// Builds the running system once the application has started, in a fixed order, and
// undoes its system-wide changes when it ends. Owns the transcript windows of imported
// files and their transcription: the menu bar hands it the dropped and named files.
// Main thread only.
class AppDelegate {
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
        // Imported files are transcribed on its workers, through `transcribeFile`.
        TaskRunner& taskRunner;
        ImportedMediaTranscription::Transcribe transcribeFile;
        // Shows the settings window; none until the program has one.
        std::function<void()> showSettingsWindow;
        // Loads what the first dictation needs (its modules and the converters made from
        // them), run on a worker of `taskRunner`; the shortcut goes live only once it has
        // run, so that neither the main thread (the start sound) nor a capture thread (the
        // first converter) loads a module. Tells its own failures; the ports tell them
        // again where they are used. None: the shortcut goes live at once.
        std::function<void()> prepareDictation = {};
    };

    explicit AppDelegate(Parts parts);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    void applicationDidFinishLaunching();
    // The one termination path: Quit and the termination signals both end here.
    void applicationWillTerminate();
    bool applicationShouldHandleReopen() const { return false; }
    void showSettingsWindowManually();

    // The transcript windows of imported files, one per file; the composition root
    // gives the registry the factory of its windows.
    TranscriptWindowRegistry& transcriptWindows() { return transcriptWindowControllers_; }

private:
    void removeFilesOfAnEarlierRun();
    void startShortcutOncePrepared();

    Parts parts_;
    Logger logger{LogCategory::app};
    bool terminated_ = false;
    // Before the windows: a window closing while they go still reaches its transcription.
    ImportedMediaTranscription importedMedia_;
    TranscriptWindowRegistry transcriptWindowControllers_;
    OwnerLifetime lifetime_;  // watched by the shortcut's start once dictation is prepared
};

}  // namespace tandrel
