// The composition root: builds the program in named steps, in the order it starts (each
// step holds what it builds and is torn down in the reverse order), then runs the Qt
// event loop.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "App/AppDelegate.h"
#include "App/FileHandOver.h"
#include "App/MenuBarController.h"
#include "App/PermissionManager.h"
#include "App/RecordingCoordinator.h"
#include "Assistant/CodexAgentPlatform.h"
#include "Assistant/CodexAppServerClient.h"
#include "Assistant/CodexCapabilityModel.h"
#include "Assistant/CodexCatalogueLockdown.h"
#include "Assistant/TranscriptCleanupService.h"
#include "Audio/AudioDeviceManager.h"
#include "Hotkey/CapsLockRemapManager.h"
#include "Hotkey/HotkeyManager.h"
#include "Insertion/AccessibilityManager.h"
#include "Insertion/TextInserter.h"
#include "Linux/AtSpi/AtSpiAccessibility.h"
#include "Linux/AtSpi/AtSpiAccessibilityTrust.h"
#include "Linux/AtSpi/AtSpiStatusWatch.h"
#include "Linux/CmarkGfm/CmarkGfmMarkdownRenderer.h"
#include "Linux/Codex/FileCodexConfiguration.h"
#include "Linux/FFmpeg/FFmpegOnFirstUse.h"
#include "Linux/Logind/LogindSessionEvents.h"
#include "Linux/PocketSphinx/EnvironmentUserLocale.h"
#include "Linux/PocketSphinx/PocketSphinxOnFirstUse.h"
#include "Linux/Posix/JournalSystemLog.h"
#include "Linux/Posix/NanosleepSleeper.h"
#include "Linux/Posix/PosixChildProcesses.h"
#include "Linux/Posix/PosixProcessLauncher.h"
#include "Linux/Posix/PosixRecordingFiles.h"
#include "Linux/Posix/PrivateTemporaryDirectory.h"
#include "Linux/Posix/StandardErrorLogEcho.h"
#include "Linux/Posix/TerminationSignals.h"
#include "Linux/PulseAudio/PulseAudioCaptureEngine.h"
#include "Linux/PulseAudio/PulseAudioDeviceCatalog.h"
#include "Linux/PulseAudio/PulseAudioMicrophoneAccess.h"
#include "Linux/PulseAudio/PulseAudioPlaybackStreams.h"
#include "Linux/PulseAudio/PulseAudioServerWatch.h"
#include "Linux/PulseAudio/PulseAudioSoundPlayer.h"
#include "Linux/PulseAudio/PulseAudioSystemAudioCapture.h"
#include "Linux/PulseAudio/SharedPulseConnection.h"
#include "Linux/Qt/DBusDesktopNotifications.h"
#include "Linux/Qt/DBusSingleInstance.h"
#include "Linux/Qt/QtApplicationActivation.h"
#include "Linux/Qt/QtApplicationSetup.h"
#include "Linux/Qt/QtClipboardPasteboard.h"
#include "Linux/Qt/QtMainQueue.h"
#include "Linux/Qt/QtMediaTypeDetection.h"
#include "Linux/Qt/QtTerminationWatcher.h"
#include "Linux/Qt/QtURLOpener.h"
#include "Linux/X11/X11CapsLockMapping.h"
#include "Linux/X11/X11Compositing.h"
#include "Linux/X11/X11EventTap.h"
#include "Linux/X11/X11KeyEventTranslation.h"
#include "Linux/X11/X11RunningApplications.h"
#include "Linux/X11/X11WindowWorkspaces.h"
#include "Linux/X11/XTestKeystrokeSynthesizer.h"
#include "Linux/Xdg/IniUserDefaults.h"
#include "Linux/Xdg/InstalledResources.h"
#include "Linux/Xdg/XdgAutostartLoginItem.h"
#include "Linux/Xdg/XdgPaths.h"
#include "Live/CodexSummaryAgent.h"
#include "Live/LiveModelSummaryContext.h"
#include "Live/LiveTranscriptCoordinator.h"
#include "Live/SummaryContextProvider.h"
#include "LiveAudio/SystemAudioProcessDiscovery.h"
#include "LiveAudio/SystemAudioSourceCatalog.h"
#include "Logging/LogFacility.h"
#include "Logging/Logger.h"
#include "Runtime/ThreadSerialQueue.h"
#include "Runtime/WorkerPool.h"
#include "Settings/SettingsManager.h"
#include "Transcription/ImportedMediaSupport.h"
#include "Transcription/SpeechTranscriptionSupport.h"
#include "Transcription/TranscriptionService.h"
#include "UI/CodexInstallPage.h"
#include "Views/Indicator/RecordingIndicatorView.h"
#include "Views/Live/LiveTranscriptWindowView.h"
#include "Views/Live/QtRecordingSavePanel.h"
#include "Views/Settings/SettingsWindow.h"
#include "Views/StartRefusal.h"
#include "Views/TranscriptWindow/TranscriptWindowView.h"
#include "Views/Tray/TrayMenuBarView.h"

using namespace tandrel;

namespace {

constexpr std::string_view verboseFlag = "--verbose";

bool hasVerboseFlag(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == verboseFlag) return true;
    }
    return false;
}

std::vector<std::string> absolutePaths(int argc, char* argv[]) {
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == verboseFlag) continue;  // the one flag is not a file
        std::error_code error;
        auto path = std::filesystem::absolute(argv[i], error);
        files.push_back(error ? std::string(argv[i]) : path.string());
    }
    return files;
}

// A start that cannot go on says why: on standard error, in the system log and, on a
// desktop, in a message box (a program started from a menu has no terminal).
int refuseStart(Logger& logger, const std::string& reason) {
    std::fprintf(stderr, "Tandrel could not start: %s\n", reason.c_str());
    logger.error("Tandrel could not start: " + reason);
    views::showStartRefusal(reason);
    return 1;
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

// One AI cleanup through the agent, as the transcript windows ask for it.
TranscriptWindowModel::Cleanup cleanupThrough(TranscriptCleanupService& cleanupService) {
    return [&cleanupService](const std::string& transcript, const std::string& context,
                             std::function<void(TranscriptWindowModel::CleanupOutcome)> completion) {
        auto run = cleanupService.clean(transcript, context, [completion](CodexResult<std::string> result) {
            if (result) {
                completion({.cleanedText = std::move(result).value(), .errorDescription = {}});
            } else {
                completion({.cleanedText = std::nullopt, .errorDescription = result.errorDescription()});
            }
        });
        return TranscriptWindowModel::CleanupCancel([run]() mutable { run.cancel(); });
    };
}

// One imported file's transcription through the service, as the application delegate asks for it.
ImportedMediaTranscription::Transcribe transcriptionThrough(TranscriptionService& service) {
    return [&service](const std::filesystem::path& file, std::stop_token stop) {
        return service.transcribe(file, std::move(stop));
    };
}

// The composition steps, built in this order and torn down in the reverse one. Each
// step holds what it builds and takes what it needs from the steps before it.

// Logging, the main queue, the private folder and the adapters loaded on first use:
// what every later step uses.
struct Foundation {
    explicit Foundation(bool echoLog)
        : logFacility(systemLog, SystemClock::instance(), std::make_unique<ThreadSerialQueue>(LogFacility::queueLabel),
                      echoLog ? &standardErrorEcho : nullptr) {}

    platform::JournalSystemLog systemLog;
    // Without a journal a user started from a terminal would see nothing of why
    // dictation refused: the lines go to standard error as well.
    platform::StandardErrorLogEcho standardErrorEcho;
    LogFacility logFacility;
    Installed<LogFacility> installedLogFacility{logFacility};
    Logger logger{LogCategory::app};
    platform::QtMainQueue mainQueue;
    platform::PrivateTemporaryDirectory temporaryFiles;
    // Our own synthesised keys: written by the typing, told apart by the event tap.
    platform::XTestKeyLedger ownSyntheticKeys;
    // The adapters whose libraries are many (a third of the start-up's time went into
    // loading them): their modules are loaded on a worker once the program is up, before
    // the shortcut goes live (prepareFirstDictation), never while it starts.
    platform::FFmpegOnFirstUse media;
    platform::PocketSphinxOnFirstUse speech;
};

// What the first dictation needs, loaded on a worker before the shortcut goes live: the
// converters, the recogniser and the media module that decodes the start sound. A
// module that does not load is told here; its ports tell it again where they are used.
void prepareFirstDictation(Foundation& base) {
    for (auto prepare : {std::function<void()>([&base] { base.media.preloadConverters(); }),
                         std::function<void()>([&base] { base.speech.preload(); }),
                         std::function<void()>([&base] { base.media.preloadMedia(); })}) {
        try {
            prepare();
        } catch (const Error& error) {
            base.logger.error(error.what());
        }
    }
}

// The user's preferences.
struct SettingsStep {
    platform::IniUserDefaults userDefaults;
    platform::XdgAutostartLoginItem loginItem;
    SettingsManager settings{userDefaults, loginItem};
};

// The shortcut and Caps Lock capture.
struct ShortcutStep {
    ShortcutStep(Foundation& base, SettingsStep& settings)
        : eventTaps(&base.ownSyntheticKeys),
          hotkeyManager(settings.settings, eventTaps, base.mainQueue),
          capsLockRemapManager(settings.settings, keyboardMapping, sessionEvents) {}

    // Wake and session activation only re-apply a remap that launching applied, so
    // they are watched from the main queue's first turn.
    void watchOnceUp(MainQueue& mainQueue) {
        mainQueue.post([this] { sessionEvents.watch(); });
    }

    platform::X11EventTapFactory eventTaps;
    HotkeyManager hotkeyManager;
    platform::X11CapsLockMapping keyboardMapping;
    // Connected to the system bus once the program is up (watchOnceUp).
    platform::LogindSessionEvents sessionEvents;
    CapsLockRemapManager capsLockRemapManager;
};

// The microphone; capture, sounds and the probe share one sound-server connection.
struct MicrophoneStep {
    explicit MicrophoneStep(Foundation& base)
        : deviceCatalog(soundServer),
          audioDeviceManager(deviceCatalog, base.mainQueue),
          captureEngines(soundServer),
          pcmConverters(base.media.pcmConverters()) {}

    platform::SharedPulseConnection soundServer;
    platform::PulseAudioDeviceCatalog deviceCatalog;
    AudioDeviceManager audioDeviceManager;
    platform::PulseAudioEngineFactory captureEngines;
    AudioFormatConverterFactory& pcmConverters;
};

// Speech recognition on the device.
struct SpeechStep {
    SpeechStep(Foundation& base, SettingsStep& settings)
        : speechSupport(base.speech.recognition(), base.speech.speechConverters(), userLocale, settings.settings),
          mediaFiles(base.media.mediaFiles()) {}

    platform::EnvironmentUserLocale userLocale;
    SpeechTranscriptionSupport speechSupport;
    MediaFiles& mediaFiles;
    // Which dropped or named files are audio or video.
    platform::QtMediaTypeDetection mediaTypes;
    ImportedMediaSupport importedMediaSupport{mediaTypes};
};

// The accessibility tree and synthesised keys. The tree is connected once the program
// is up (connectOnceUp), not while it starts.
struct AccessibilityStep {
    explicit AccessibilityStep(Foundation& base)
        : keystrokes(sleeper, base.mainQueue, &base.ownSyntheticKeys),
          runningApplications([this](std::int32_t process) {
              return accessibleNames ? accessibleNames->applicationName(process) : std::nullopt;
          }),
          accessibility(
              &keystrokes, {}, [this] { return runningApplications.frontmostApplication(); },
              platform::AtSpiAccessibility::Connection::onFirstUse) {
        accessibleNames = &accessibility;
    }

    // On the main queue's next turn, so the focus is tracked before the first shortcut
    // press grabs the keyboard (while it is grabbed, toolkits report no focus at all).
    void connectOnceUp(MainQueue& mainQueue) {
        mainQueue.post([this] { accessibility.systemWideElement(); });
    }

    platform::NanosleepSleeper sleeper;
    platform::XTestKeystrokeSynthesizer keystrokes;
    // Each asks the other: application names come from AT-SPI, the frontmost process from X11.
    platform::AtSpiAccessibility* accessibleNames = nullptr;
    platform::X11RunningApplications runningApplications;
    platform::AtSpiAccessibility accessibility;
};

// Text insertion into other applications' fields.
struct InsertionStep {
    InsertionStep(Foundation& base, SettingsStep& settings, AccessibilityStep& ax)
        : accessibilityTrust(ax.keystrokes),
          accessibilityManager(accessibilityTrust),
          textInserter(settings.settings, accessibilityManager,
                       {.accessibility = ax.accessibility,
                        .applications = ax.runningApplications,
                        .keystrokes = ax.keystrokes,
                        .pasteboard = pasteboard,
                        .sleeper = ax.sleeper,
                        .mainQueue = base.mainQueue}) {}

    platform::AtSpiAccessibilityTrust accessibilityTrust;
    AccessibilityManager accessibilityManager;
    platform::QtClipboardPasteboard pasteboard{platform::QtClipboardPasteboard::keeperBesideProgram()};
    TextInserter textInserter;
};

// Detached tasks: ended and joined before the steps above go.
struct TaskStep {
    TaskStep(Foundation& base, SpeechStep& speech)
        : transcriptionService(speech.speechSupport, speech.mediaFiles, base.temporaryFiles, workerPool) {}

    WorkerPool workerPool;
    TranscriptionService transcriptionService;
};

// The Codex agent behind the AI features: whether it can be found, and the cleanup
// service. Agent processes still running at exit are ended and reaped with
// childProcesses, after everything that holds a client.
struct AssistantStep {
    explicit AssistantStep(Foundation& base)
        : childProcesses(base.mainQueue),
          codexToolLockdown(childProcesses, base.temporaryFiles, codexConfiguration, base.mainQueue),
          codexPlatform(childProcesses, codexConfiguration, codexToolLockdown, base.mainQueue,
                        platform::dataHome() / "Tandrel" / "SummaryWorkspace"),
          codexCapability([this] { return CodexAppServerClient::isExecutableAvailable(codexPlatform); }),
          transcriptCleanupService(codexPlatform) {}

    platform::PosixChildProcesses childProcesses;
    platform::FileCodexConfiguration codexConfiguration;
    // Every agent is checked to offer the model no tool before it starts.
    CodexCatalogueLockdown codexToolLockdown;
    CodexAgentPlatform codexPlatform;
    CodexCapabilityModel codexCapability;
    TranscriptCleanupService transcriptCleanupService;
};

// Permissions, the menu bar's model, the dictation itself and the settings window.
struct ApplicationStep {
    ApplicationStep(Foundation& base, SettingsStep& settings, ShortcutStep& shortcut, MicrophoneStep& microphone,
                    SpeechStep& speech, InsertionStep& insertion, TaskStep& tasks)
        : microphoneAccess(microphone.soundServer),
          permissionManager(microphoneAccess, insertion.accessibilityTrust, processLauncher, applicationActivation,
                            base.mainQueue),
          menuBarController(base.mainQueue, insertion.pasteboard, permissionManager, &speech.importedMediaSupport),
          soundPlayer(microphone.soundServer, base.media.soundDecoder()),
          insertionDelivery({.mainQueue = base.mainQueue,
                             .textInserter = insertion.textInserter,
                             .menuBarController = menuBarController}),
          recordingCoordinator({.mainQueue = base.mainQueue,
                                .taskRunner = tasks.workerPool,
                                .settings = settings.settings,
                                .hotkeyManager = shortcut.hotkeyManager,
                                .textInserter = insertion.textInserter,
                                .temporaryFiles = base.temporaryFiles,
                                .soundPlayer = soundPlayer,
                                .resources = resources,
                                .indicatorDisplay = indicatorDisplay,
                                .makeSession =
                                    [&speechSupport = speech.speechSupport, &workerPool = tasks.workerPool](
                                        const SpeechAudioSource& source, SpeechTranscriptionCallbacks callbacks) {
                                        return std::make_shared<SpeechTranscriptionSession>(
                                            speechSupport, workerPool, source, std::move(callbacks));
                                    },
                                .insertionDelivery = insertionDelivery,
                                .statusReport = menuBarController,
                                .busyRule = busyRule},
                               {.mainQueue = base.mainQueue,
                                .engines = microphone.captureEngines,
                                .converters = microphone.pcmConverters,
                                .devices = microphone.audioDeviceManager,
                                .settings = settings.settings,
                                .temporaryFiles = base.temporaryFiles,
                                .clock = SystemClock::instance(),
                                .deviceLookups = &tasks.workerPool}),
          settingsWindow({.settings = settings.settings,
                          .deviceManager = microphone.audioDeviceManager,
                          .capsLockRemap = shortcut.capsLockRemapManager,
                          .hotkeyManager = shortcut.hotkeyManager,
                          .mainQueue = base.mainQueue,
                          .keyTranslation = keyTranslation}) {}

    platform::PulseAudioMicrophoneAccess microphoneAccess;
    platform::PosixProcessLauncher processLauncher;
    platform::QtApplicationActivation applicationActivation;
    PermissionManager permissionManager;
    platform::AtSpiStatusWatch accessibilityStatusWatch{[this] { permissionManager.checkAccessibilityPermission(); }};
    MenuBarController menuBarController;

    platform::InstalledResources resources;
    platform::PulseAudioSoundPlayer soundPlayer;
    views::QtRecordingIndicatorDisplay indicatorDisplay;
    InsertionDelivery insertionDelivery;
    // Dictation and live transcription each ask it before they start.
    BusyRule busyRule;
    RecordingCoordinator recordingCoordinator;

    platform::X11KeyEventTranslation keyTranslation;
    views::SettingsWindowHost settingsWindow;
};

// Live transcription of the microphone and system audio, with its recording, summary
// and AI cleanup. The window is made on first show.
struct LiveStep {
    LiveStep(Foundation& base, SettingsStep& settings, MicrophoneStep& microphone, SpeechStep& speech,
             InsertionStep& insertion, TaskStep& tasks, AssistantStep& assistant, ApplicationStep& app)
        : playbackStreams(microphone.soundServer),
          systemAudioCapture(microphone.soundServer),
          soundServerWatch(microphone.soundServer, base.mainQueue),
          m4aFiles(base.media.m4aFiles(recordingFolders(base))),
          sourceCatalog(discovery, base.mainQueue, tasks.workerPool),
          codexInstallPage(settings.userDefaults, app.processLauncher),
          savePanel([] { return views::findLiveTranscriptWindow(); }),
          coordinator(
              {.mainQueue = base.mainQueue,
               .pasteboard = insertion.pasteboard,
               .userDefaults = settings.userDefaults,
               .capture = {.microphone = {.mainQueue = base.mainQueue,
                                          .engines = microphone.captureEngines,
                                          .converters = microphone.pcmConverters,
                                          .devices = microphone.audioDeviceManager,
                                          .settings = settings.settings,
                                          .temporaryFiles = base.temporaryFiles,
                                          .clock = SystemClock::instance(),
                                          .deviceLookups = &tasks.workerPool},
                           .systemAudio = {.mainQueue = base.mainQueue,
                                           .devices = systemAudioCapture,
                                           .converters = microphone.pcmConverters,
                                           .discovery = discovery},
                           .mixerQueue = mixerQueue},
               .audioFile = {.mainQueue = base.mainQueue, .queue = audioFileQueue, .files = *m4aFiles},
               .makeSession = StreamingLiveSpeechSession::factory(speech.speechSupport, tasks.workerPool),
               .makeSummaryAgent = CodexSummaryAgent::factory(assistant.codexPlatform),
               .browser = browser,
               .saver = {.savePanel = savePanel,
                         .files = recordingFiles,
                         .recordingFolders = recordingFolders(base),
                         .clock = SystemClock::instance(),
                         .timeZone = {}},
               .cleanTranscript = cleanupThrough(assistant.transcriptCleanupService),
               .makeWindow = views::makeLiveTranscriptWindowFactory(
                   {.mainQueue = base.mainQueue,
                    .userDefaults = settings.userDefaults,
                    .codexCapability = assistant.codexCapability,
                    .sourceCatalog = sourceCatalog,
                    .markdownRenderer = markdownRenderer,
                    .openSoundSettings =
                        [this, &app] {
                            auto failure = app.permissionManager.openSystemAudioSettings();
                            if (failure) coordinator.model().errorMessage = *failure;
                        },
                    .openCodexInstallPage = [this] { codexInstallPage.open(); },
                    .showOnAllWorkspaces = [](std::uint32_t window) { return platform::showOnAllWorkspaces(window); },
                    .isCompositing = [] { return platform::isCompositingManagerRunning(); }}),
               .busyRule = app.busyRule,
               .soundServer = soundServerWatch,
               .statusReport = app.menuBarController}) {
        // Recordings a crash left in the private folder are kept where the user finds them.
        coordinator.keepLeftoverRecordings();
    }

    // Live recordings are written beside the kept ones, else beside the fallback ones,
    // and only as a last resort in the private temporary folder (gone at logout).
    std::vector<TemporaryFiles*> recordingFolders(Foundation& base) {
        return {&recordingsInProgress, &fallbackRecordingsInProgress, &base.temporaryFiles};
    }

    platform::PulseAudioPlaybackStreams playbackStreams;
    SystemAudioProcessDiscovery discovery{playbackStreams};
    platform::PulseAudioSystemAudioCaptureFactory systemAudioCapture;
    platform::PulseAudioServerWatch soundServerWatch;
    ThreadSerialQueue mixerQueue{"com.orvanta.Tandrel.live-audio-mixer"};
    ThreadSerialQueue audioFileQueue{"com.orvanta.Tandrel.live-audio-file-recorder"};
    platform::PrivateTemporaryDirectory recordingsInProgress{
        platform::PosixRecordingFiles::inProgressDirectory(platform::dataHome())};
    platform::PrivateTemporaryDirectory fallbackRecordingsInProgress{
        platform::PosixRecordingFiles::inProgressDirectory(platform::stateHome())};
    std::unique_ptr<EncodedAudioFileFactory> m4aFiles;
    platform::PosixRecordingFiles recordingFiles{platform::dataHome(), platform::stateHome()};
    platform::QtURLOpener browser;
    SystemAudioSourceCatalog sourceCatalog;
    platform::CmarkGfmMarkdownRenderer markdownRenderer;
    // "Get Codex CLI" here and in the transcript windows of imported files.
    CodexInstallPage codexInstallPage;
    views::QtRecordingSavePanel savePanel;
    LiveTranscriptCoordinator coordinator;
};

// The status item and its popover, over the menu bar's model and live transcription
// (composed before them, so the popover's button reaches it directly), and the
// application delegate that starts everything.
struct TrayStep {
    TrayStep(Foundation& base, SettingsStep& settings, ShortcutStep& shortcut, InsertionStep& insertion,
             TaskStep& tasks, ApplicationStep& app, LiveStep& live)
        : statusItem(app.menuBarController, app.permissionManager, insertion.accessibilityTrust,
                     {.isActive = live.coordinator.isActive,
                      .start = [&live] { live.coordinator.start(); },
                      .stop = [&live] { live.coordinator.stop(); }},
                     [this] {
                         if (delegateForSettings) delegateForSettings->showSettingsWindowManually();
                     }),
          appDelegate({.mainQueue = base.mainQueue,
                       .settings = settings.settings,
                       .menuBarController = app.menuBarController,
                       .statusItem = statusItem,
                       .recordingCoordinator = app.recordingCoordinator,
                       .capsLockRemapManager = shortcut.capsLockRemapManager,
                       .hotkeyManager = shortcut.hotkeyManager,
                       .permissionManager = app.permissionManager,
                       .pasteboard = insertion.pasteboard,
                       .temporaryFiles = base.temporaryFiles,
                       .taskRunner = tasks.workerPool,
                       .transcribeFile = transcriptionThrough(tasks.transcriptionService),
                       .showSettingsWindow = [&app] { app.settingsWindow.show(); },
                       .prepareDictation = [&base] { prepareFirstDictation(base); }}) {
        delegateForSettings = &appDelegate;
    }

    AppDelegate* delegateForSettings = nullptr;
    views::TrayMenuBarView statusItem;
    AppDelegate appDelegate;
};

// The transcript windows of imported files: each a view over its controller's model,
// with the AI cleanup button.
struct ImportedMediaStep {
    ImportedMediaStep(InsertionStep& insertion, AssistantStep& assistant, ApplicationStep& app, LiveStep& live,
                      TrayStep& tray)
        : summaryContext(live.coordinator.model()),
          viewServices{.capability = assistant.codexCapability,
                       .openInstallPage = [&live] { live.codexInstallPage.open(); },
                       .summaryContext = summaryContext} {
        auto cleanTranscript = cleanupThrough(assistant.transcriptCleanupService);
        tray.appDelegate.transcriptWindows().setControllerFactory(
            [this, &pasteboard = insertion.pasteboard, &activation = app.applicationActivation, cleanTranscript] {
                return std::make_unique<TranscriptWindowController>(
                    pasteboard, cleanTranscript, activation, [this](TranscriptWindowController& controller) {
                        return std::make_unique<views::QtTranscriptWindow>(controller, viewServices);
                    });
            });
    }

    // Cleanups send the context typed in the live window's summary sidebar.
    LiveModelSummaryContext summaryContext;
    views::TranscriptWindowViewServices viewServices;
};

// A handover the running instance did not take is told where the user of the launch
// looks: on standard error, and on screen as a notification or, without a
// notification server, in a message box. Ends with status 1.
int refuseHandOver(Logger& logger, const std::vector<std::string>& files, const std::string& reason) {
    std::string names;
    for (const auto& file : files) names += (names.empty() ? "\u201C" : ", \u201C") + file + "\u201D";
    const auto message = "Tandrel did not open " + names + ": " + reason;
    std::fprintf(stderr, "%s\n", message.c_str());
    logger.error(message);
    const std::string headline = files.size() == 1 ? "Tandrel did not open the file" : "Tandrel did not open the files";
    platform::DBusDesktopNotifications notifications;
    if (!notifications.show(headline, message)) views::showLaunchRefusal(headline + ".", message);
    return 1;
}

// One instance per desktop session: a second launch hands over its files and ends.
// Gives the exit status when this process is not the one to run.
std::optional<int> claimSingleInstance(platform::DBusSingleInstance& singleInstance,
                                       const std::vector<std::string>& files, Logger& logger) {
    // Nothing is changed yet that the termination path would undo, and a launch that
    // waits for a hung instance, or tells why it ends, must stay endable.
    platform::TerminationSignalsEndAtOnce endAtOnce;
    auto claim = singleInstance.claim(files);
    switch (claim.outcome) {
        case SingleInstance::Outcome::primary: return std::nullopt;
        case SingleInstance::Outcome::handedOver: return 0;
        case SingleInstance::Outcome::notHandedOver:
            if (!files.empty()) return refuseHandOver(logger, files, claim.reason);
            return refuseStart(logger, claim.reason);
        case SingleInstance::Outcome::failed: return refuseStart(logger, claim.reason);
    }
    return refuseStart(logger, claim.reason);
}

// Files named by a later launch (or "Open With") are taken as a drop would be, and so
// are the files named on this launch's command line once the program is up; a later
// launch tells its user why its files were not taken.
void transcribeNamedFiles(SingleInstance& singleInstance, const std::vector<std::string>& files, Foundation& base,
                          FileHandOver& handOver) {
    auto refusal = [&base, &handOver](const std::vector<std::string>& named) {
        auto refused = handOver.refusal(named);
        if (refused) base.logger.error("The named files were not transcribed: " + *refused);
        return refused;
    };
    singleInstance.setHandOverHandler(
        {.refusal = refusal, .take = [&base, &handOver](std::vector<std::string> handedOver) {
             for (auto& file : handedOver) base.logger.info("Another launch handed over " + file);
             handOver.take(handedOver);
         }});
    if (files.empty()) return;
    base.mainQueue.post([&handOver, refusal, files] {
        if (!refusal(files)) handOver.take(files);
    });
}

}  // namespace

int main(int argc, char* argv[]) {
    // Before any thread exists, so that every thread inherits the blocked signals.
    const int signalFd = platform::blockTerminationSignals();

    auto application = platform::makeApplication(argc, argv);
    QApplication::setApplicationName("Tandrel");
    QApplication::setOrganizationDomain("orvanta.com");
    QApplication::setQuitOnLastWindowClosed(false);

    Foundation base(platform::StandardErrorLogEcho::isWanted(hasVerboseFlag(argc, argv)));
    platform::DBusSingleInstance singleInstance;
    const auto launchFiles = absolutePaths(argc, argv);
    if (auto exitStatus = claimSingleInstance(singleInstance, launchFiles, base.logger)) {
        return *exitStatus;
    }
    try {
        base.temporaryFiles.directory();
    } catch (const std::exception& error) {
        return refuseStart(base.logger, error.what());
    }

    SettingsStep settings;
    ShortcutStep shortcut(base, settings);
    MicrophoneStep microphone(base);
    SpeechStep speech(base, settings);
    AccessibilityStep accessibility(base);
    InsertionStep insertion(base, settings, accessibility);
    TaskStep tasks(base, speech);
    AssistantStep assistant(base);
    ApplicationStep app(base, settings, shortcut, microphone, speech, insertion, tasks);
    LiveStep live(base, settings, microphone, speech, insertion, tasks, assistant, app);
    TrayStep tray(base, settings, shortcut, insertion, tasks, app, live);
    ImportedMediaStep importedMedia(insertion, assistant, app, live, tray);

    // Signals and Quit share one path: the event loop ends, then the delegate undoes
    // the system-wide changes.
    platform::QtTerminationWatcher terminationWatcher(signalFd, [&](int signal) {
        base.logger.info("Received signal " + std::to_string(signal) + ", terminating");
        QApplication::quit();
    });
    QObject::connect(application.get(), &QCoreApplication::aboutToQuit, [&] {
        live.coordinator.finishForTermination();
        tray.appDelegate.applicationWillTerminate();
    });

    base.logger.info("Tandrel started");
    tray.appDelegate.applicationDidFinishLaunching();
    accessibility.connectOnceUp(base.mainQueue);
    shortcut.watchOnceUp(base.mainQueue);
    FileHandOver fileHandOver({.mainQueue = base.mainQueue,
                               .taskRunner = tasks.workerPool,
                               .busyRule = app.busyRule,
                               .mediaSupport = speech.importedMediaSupport,
                               .menuBarController = app.menuBarController});
    transcribeNamedFiles(singleInstance, launchFiles, base, fileHandOver);
    const int status = QApplication::exec();
    // What must outlive the program was saved during termination. A task that ignores
    // its stop (a library call that cannot be interrupted) must not hold the exit, and
    // what it uses must not be destroyed under it: then the process ends at once.
    if (!tasks.workerPool.shutdown(seconds(3))) {
        base.logger.error("A background task did not end within 3 seconds; exiting without waiting for it");
        insertion.pasteboard.keepAfterAbruptExit();  // Qt's own hand-over is skipped too
        std::_Exit(status);
    }
    return status;
}
