#include "App/AppDelegate.h"

#include <thread>

#include "Audio/AudioRecorder.h"
#include "Transcription/TranscriptionService.h"

namespace tandrel {

AppDelegate::AppDelegate(Parts parts)
    : parts_(std::move(parts)),
      importedMedia_(
          {.mainQueue = parts_.mainQueue,
           .taskRunner = parts_.taskRunner,
           .transcribe = parts_.transcribeFile,
           .maxConcurrent = ImportedMediaTranscription::defaultConcurrency(std::thread::hardware_concurrency()),
           .statusReport = &parts_.menuBarController,
           .windows = &transcriptWindowControllers_}) {
    transcriptWindowControllers_.setWindowClosedHandler(
        [this](const std::string& windowID) { importedMedia_.windowClosed(windowID); });
    parts_.menuBarController.setImportedFileHandler(
        [this](const std::string& sourceURL) { importedMedia_.transcribe(sourceURL); });
}

AppDelegate::~AppDelegate() { parts_.menuBarController.setImportedFileHandler({}); }

void AppDelegate::applicationDidFinishLaunching() {
    removeFilesOfAnEarlierRun();
    parts_.menuBarController.setup(parts_.statusItem);
    if (parts_.settings.hotkeyMode() == HotkeyMode::capsLock) {
        parts_.capsLockRemapManager.ensureRemapEnabled();
    } else {
        parts_.capsLockRemapManager.removeManagedRemap();  // a mapping a previous run left behind
    }
    startShortcutOncePrepared();
    // After launching has returned, so the status item is in place first.
    auto& permissions = parts_.permissionManager;
    parts_.mainQueue.post([&permissions] {
        permissions.requestMicrophoneAccess();
        permissions.checkAccessibilityPermission();
    });
}

void AppDelegate::startShortcutOncePrepared() {
    if (!parts_.prepareDictation) {
        parts_.hotkeyManager.start();
        return;
    }
    parts_.taskRunner.start([prepare = parts_.prepareDictation, &mainQueue = parts_.mainQueue,
                             watch = lifetime_.watch(), this](std::stop_token) {
        try {
            prepare();
        } catch (const std::exception& error) {
            // Told by the ports again where they are used; the shortcut still goes live.
            Logger(LogCategory::app).error(error.what());
        }
        mainQueue.post(watch, [this] {
            if (!terminated_) parts_.hotkeyManager.start();
        });
    });
}

void AppDelegate::applicationWillTerminate() {
    if (terminated_) return;
    terminated_ = true;
    parts_.capsLockRemapManager.setCaptureSessionDepth(0);
    parts_.capsLockRemapManager.removeManagedRemap();
    parts_.hotkeyManager.stop();
    parts_.recordingCoordinator.finishBeforeExit();
    parts_.pasteboard.keepAfterExit();
}

// Only one instance runs per user, so chunks and exports found at launch belong to a
// run that ended without cleaning up (a crash, a kill): the user's voice is not kept.
// Live recordings are the user's and stay.
void AppDelegate::removeFilesOfAnEarlierRun() {
    std::vector<std::string> names;
    try {
        names = parts_.temporaryFiles.fileNames();
    } catch (const std::exception& error) {
        logger.error(std::string("Could not look for files of an earlier run: ") + error.what());
        return;
    }
    for (auto& name : names) {
        if (!AudioRecorder::isChunkFileName(name) && !TranscriptionService::isExportFileName(name)) continue;
        if (parts_.temporaryFiles.remove(parts_.temporaryFiles.directory() / name)) {
            logger.info("Removed a temporary file left by an earlier run: " + name);
        }
    }
}

void AppDelegate::showSettingsWindowManually() {
    if (parts_.showSettingsWindow) parts_.showSettingsWindow();
}

}  // namespace tandrel
