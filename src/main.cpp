// The composition root: builds the Linux platform and the shared instances in the
// order the program starts, then runs the Qt event loop.
#include <QApplication>
#include <memory>

#include "App/AppDelegate.h"
#include "App/MenuBarController.h"
#include "App/PermissionManager.h"
#include "App/RecordingCoordinator.h"
#include "Audio/AudioDeviceManager.h"
#include "Hotkey/CapsLockRemapManager.h"
#include "Hotkey/HotkeyManager.h"
#include "Insertion/AccessibilityManager.h"
#include "Insertion/TextInserter.h"
#include "Linux/AtSpi/AtSpiAccessibility.h"
#include "Linux/AtSpi/AtSpiAccessibilityTrust.h"
#include "Linux/FFmpeg/FFmpegMediaFiles.h"
#include "Linux/FFmpeg/SwrPcmConverter.h"
#include "Linux/Logind/LogindSessionEvents.h"
#include "Linux/PocketSphinx/EnvironmentUserLocale.h"
#include "Linux/PocketSphinx/PocketSphinxRecognition.h"
#include "Linux/PocketSphinx/SwrSpeechAudioConverter.h"
#include "Linux/Posix/JournalSystemLog.h"
#include "Linux/Posix/NanosleepSleeper.h"
#include "Linux/Posix/PosixProcessLauncher.h"
#include "Linux/Posix/PrivateTemporaryDirectory.h"
#include "Linux/Posix/TerminationSignals.h"
#include "Linux/PulseAudio/PulseAudioCaptureEngine.h"
#include "Linux/PulseAudio/PulseAudioDeviceCatalog.h"
#include "Linux/PulseAudio/PulseAudioMicrophoneAccess.h"
#include "Linux/PulseAudio/PulseAudioSoundPlayer.h"
#include "Linux/PulseAudio/SharedPulseConnection.h"
#include "Linux/Qt/LocalSocketSingleInstance.h"
#include "Linux/Qt/QtApplicationActivation.h"
#include "Linux/Qt/QtClipboardPasteboard.h"
#include "Linux/Qt/QtMainQueue.h"
#include "Linux/Qt/QtTerminationWatcher.h"
#include "Linux/X11/X11CapsLockMapping.h"
#include "Linux/X11/X11EventTap.h"
#include "Linux/X11/X11KeyEventTranslation.h"
#include "Linux/X11/X11RunningApplications.h"
#include "Linux/X11/XTestKeystrokeSynthesizer.h"
#include "Linux/Xdg/IniUserDefaults.h"
#include "Linux/Xdg/InstalledResources.h"
#include "Linux/Xdg/XdgAutostartLoginItem.h"
#include "Logging/LogFacility.h"
#include "Logging/Logger.h"
#include "Runtime/ThreadSerialQueue.h"
#include "Runtime/WorkerPool.h"
#include "Settings/SettingsManager.h"
#include "Transcription/SpeechTranscriptionSupport.h"
#include "Transcription/TranscriptionService.h"
#include "Views/RecordingIndicatorView.h"
#include "Views/SettingsWindow.h"
#include "Views/TrayMenuBarView.h"

using namespace tandrel;

namespace {

std::vector<std::string> absolutePaths(int argc, char* argv[]) {
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::error_code error;
        auto path = std::filesystem::absolute(argv[i], error);
        files.push_back(error ? std::string(argv[i]) : path.string());
    }
    return files;
}

// Installs an instance as the shared one of its class (`X::shared()`) for as long as it
// lives. Only the long-lived services that other parts reach that way are installed;
// everything else is handed to what uses it.
template <class T>
class Installed {
public:
    explicit Installed(T& instance) { T::installShared(&instance); }
    ~Installed() { T::installShared(nullptr); }
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;
};

}  // namespace

int main(int argc, char* argv[]) {
    // Before any thread exists, so that every thread inherits the blocked signals.
    const int signalFd = platform::blockTerminationSignals();

    QApplication application(argc, argv);
    QApplication::setApplicationName("Tandrel");
    QApplication::setOrganizationDomain("orvanta.com");
    QApplication::setQuitOnLastWindowClosed(false);

    platform::JournalSystemLog systemLog;
    LogFacility logFacility(systemLog, SystemClock::instance(),
                            std::make_unique<ThreadSerialQueue>(LogFacility::queueLabel));
    Installed<LogFacility> installedLogFacility(logFacility);
    Logger logger(LogCategory::app);

    platform::QtMainQueue mainQueue;
    platform::PrivateTemporaryDirectory temporaryFiles;

    // One instance per user: a second launch hands over its files and ends.
    std::filesystem::path privateDirectory;
    try {
        privateDirectory = temporaryFiles.directory();
    } catch (const std::exception& error) {
        logger.error(error.what());
        return 1;
    }
    platform::LocalSocketSingleInstance singleInstance(privateDirectory);
    switch (singleInstance.claim(absolutePaths(argc, argv))) {
        case SingleInstance::Claim::handedOver: return 0;
        case SingleInstance::Claim::failed: logger.error("Could not reach or become the running instance"); return 1;
        case SingleInstance::Claim::primary: break;
    }
    singleInstance.setFilesReceivedHandler([&](std::vector<std::string> files) {
        for (auto& file : files) logger.info("Another launch handed over " + file);
    });

    platform::IniUserDefaults userDefaults;
    platform::XdgAutostartLoginItem loginItem;
    SettingsManager settings(userDefaults, loginItem);
    Installed<SettingsManager> installedSettings(settings);

    // The shortcut and Caps Lock capture.
    platform::X11EventTapFactory eventTaps;
    HotkeyManager hotkeyManager(settings, eventTaps, mainQueue);
    Installed<HotkeyManager> installedHotkeyManager(hotkeyManager);
    platform::X11CapsLockMapping keyboardMapping;
    platform::LogindSessionEvents sessionEvents;
    CapsLockRemapManager capsLockRemapManager(settings, keyboardMapping, sessionEvents);
    Installed<CapsLockRemapManager> installedCapsLock(capsLockRemapManager);

    // The microphone; capture, sounds and the probe share one sound-server connection.
    platform::SharedPulseConnection soundServer;
    platform::PulseAudioDeviceCatalog deviceCatalog(soundServer);
    AudioDeviceManager audioDeviceManager(deviceCatalog, mainQueue);
    Installed<AudioDeviceManager> installedDevices(audioDeviceManager);
    platform::PulseAudioEngineFactory captureEngines(soundServer);
    platform::SwrPcmConverterFactory pcmConverters;

    // Speech.
    platform::PocketSphinxRecognition recognition;
    platform::SwrSpeechAudioConverterFactory speechConverters;
    platform::EnvironmentUserLocale userLocale;
    SpeechTranscriptionSupport speechSupport(recognition, speechConverters, userLocale, settings);
    platform::FFmpegMediaFiles mediaFiles;

    // Text insertion.
    platform::NanosleepSleeper sleeper;
    platform::XTestKeystrokeSynthesizer keystrokes(sleeper, mainQueue);
    // Each asks the other: application names come from AT-SPI, the frontmost process from X11.
    platform::AtSpiAccessibility* accessibleNames = nullptr;
    platform::X11RunningApplications runningApplications([&accessibleNames](std::int32_t process) {
        return accessibleNames ? accessibleNames->applicationName(process) : std::nullopt;
    });
    platform::AtSpiAccessibility accessibility(
        &keystrokes, {}, [&runningApplications] { return runningApplications.frontmostApplication(); });
    accessibleNames = &accessibility;
    // Connects now, so the focus is tracked before the first shortcut press grabs the
    // keyboard (while it is grabbed, toolkits report no focus at all).
    accessibility.systemWideElement();
    platform::AtSpiAccessibilityTrust accessibilityTrust(keystrokes);
    AccessibilityManager accessibilityManager(accessibilityTrust);
    Installed<AccessibilityManager> installedAccessibility(accessibilityManager);
    platform::QtClipboardPasteboard pasteboard;
    TextInserter textInserter(settings, accessibilityManager,
                              {accessibility, runningApplications, keystrokes, pasteboard, sleeper, mainQueue});
    Installed<TextInserter> installedTextInserter(textInserter);

    // Detached tasks: ended and joined before the services above go.
    WorkerPool workerPool;
    TranscriptionService transcriptionService(speechSupport, mediaFiles, temporaryFiles, workerPool);
    Installed<TranscriptionService> installedTranscription(transcriptionService);

    // Permissions, the status item and the dictation itself.
    platform::PulseAudioMicrophoneAccess microphoneAccess(soundServer);
    platform::PosixProcessLauncher processLauncher;
    platform::QtApplicationActivation applicationActivation;
    PermissionManager permissionManager(microphoneAccess, accessibilityTrust, processLauncher, applicationActivation,
                                        mainQueue);
    Installed<PermissionManager> installedPermissions(permissionManager);
    MenuBarController menuBarController(mainQueue, pasteboard, permissionManager);

    platform::InstalledResources resources;
    platform::PulseAudioSoundPlayer soundPlayer(soundServer);
    views::QtRecordingIndicatorDisplay indicatorDisplay;
    RecordingCoordinator recordingCoordinator(
        {mainQueue, workerPool, settings, hotkeyManager, textInserter, temporaryFiles, soundPlayer, resources,
         indicatorDisplay,
         [&](SpeechTranscriptionCallbacks callbacks) {
             return std::make_shared<SpeechTranscriptionSession>(speechSupport, workerPool, std::move(callbacks));
         }},
        {mainQueue, captureEngines, pcmConverters, audioDeviceManager, settings, temporaryFiles,
         SystemClock::instance()});
    Installed<RecordingCoordinator> installedCoordinator(recordingCoordinator);

    platform::X11KeyEventTranslation keyTranslation;
    views::SettingsWindowHost settingsWindow(
        {settings, audioDeviceManager, capsLockRemapManager, hotkeyManager, mainQueue, keyTranslation});

    AppDelegate* delegateForSettings = nullptr;
    views::TrayMenuBarView statusItem(menuBarController, permissionManager, accessibilityTrust, [&] {
        if (delegateForSettings) delegateForSettings->showSettingsWindowManually();
    });
    AppDelegate appDelegate({mainQueue, settings, menuBarController, statusItem, recordingCoordinator,
                             capsLockRemapManager, hotkeyManager, permissionManager, [&] { settingsWindow.show(); }});
    Installed<AppDelegate> installedDelegate(appDelegate);
    delegateForSettings = &appDelegate;

    // Signals and Quit share one path: the event loop ends, then the delegate undoes
    // the system-wide changes.
    platform::QtTerminationWatcher terminationWatcher(signalFd, [&](int signal) {
        logger.info("Received signal " + std::to_string(signal) + ", terminating");
        QApplication::quit();
    });
    QObject::connect(&application, &QCoreApplication::aboutToQuit, [&] { appDelegate.applicationWillTerminate(); });

    logger.info("Tandrel started");
    appDelegate.applicationDidFinishLaunching();
    return QApplication::exec();
}
