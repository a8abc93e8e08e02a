#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/AppDelegate.h"
#include "App/MenuBarController.h"
#include "App/PermissionManager.h"
#include "App/RecordingCoordinator.h"
#include "Audio/AudioDeviceManager.h"
#include "Hotkey/CapsLockRemapManager.h"
#include "Hotkey/HotkeyManager.h"
#include "Insertion/AccessibilityManager.h"
#include "Insertion/TextInserter.h"
#include "Live/LiveTranscriptCoordinator.h"
#include "Runtime/WorkerPool.h"
#include "Settings/SettingsManager.h"
#include "Status/AppState.h"
#include "Transcription/ImportedMediaSupport.h"
#include "Transcription/SpeechTranscriptionSession.h"
#include "Transcription/SpeechTranscriptionSupport.h"
#include "doubles/App/FakeAccessibilityTrust.h"
#include "doubles/App/FakeApplicationActivation.h"
#include "doubles/App/FakeBundleResources.h"
#include "doubles/App/FakeLoginItem.h"
#include "doubles/App/FakeMenuBarPresenter.h"
#include "doubles/App/FakeProcessLauncher.h"
#include "doubles/Audio/FakeAudioCapture.h"
#include "doubles/Audio/FakeAudioDeviceCatalog.h"
#include "doubles/Audio/FakeAudioFormatConverter.h"
#include "doubles/Audio/FakeMicrophoneAccess.h"
#include "doubles/Audio/FakeSoundPlayer.h"
#include "doubles/Audio/InMemoryTemporaryFiles.h"
#include "doubles/Hotkey/FakeEventTap.h"
#include "doubles/Hotkey/FakeKeyboardMapping.h"
#include "doubles/Hotkey/FakeSessionEvents.h"
#include "doubles/Insertion/FakeAccessibilityElement.h"
#include "doubles/Insertion/FakeAccessibilityService.h"
#include "doubles/Insertion/FakePasteboard.h"
#include "doubles/Insertion/FakeRunningApplications.h"
#include "doubles/Insertion/RecordingKeystrokeSynthesizer.h"
#include "doubles/Insertion/RecordingSleeper.h"
#include "doubles/Logging/ScopedLogCapture.h"
#include "doubles/Runtime/ManualMainQueue.h"
#include "doubles/Runtime/ManualTaskRunner.h"
#include "doubles/Settings/FakeUserDefaults.h"
#include "doubles/Transcription/FakeMediaTypeDetection.h"
#include "doubles/Transcription/FakeSpeechAudioConverterFactory.h"
#include "doubles/Transcription/FixedUserLocale.h"
#include "doubles/Transcription/ScriptedSpeechRecognition.h"
#include "doubles/UI/FakeRecordingIndicatorDisplay.h"

namespace tandrel {

inline void PrintTo(const AppState& state, std::ostream* out) {
    static const char* const names[] = {"error", "idle", "recording", "liveTranscribing", "transcribing"};
    *out << names[static_cast<int>(state.kind)];
    if (!state.message.empty()) *out << "(\"" << state.message << "\")";
}

}  // namespace tandrel

namespace tandrel::testing {

// The dictation path as the program builds it: the real hotkey monitor, recorder, text
// inserter, speech sessions, menu-bar controller, indicator and coordinator over the
// shared doubles. The shortcut is pressed through the fake event tap, microphone
// buffers are delivered through the fake capture engine, main-queue time is virtual,
// the completion task and the sound server's answers to device lookups come when the
// test says so, and speech sessions run on a worker pool (finishAndWait blocks until
// the session's run is over).
struct DictationHarness {
    static constexpr long long shortcutKey = KeyCode::space;
    static constexpr std::uint64_t shortcutFlags = ModifierFlag::control | ModifierFlag::option;

    DictationHarness() {
        statusWatch = menuBar.state.subscribe([this](const AppState& state) { statuses.push_back(state); });
    }

    ~DictationHarness() {
        finish();
        // Every run ends while the pool still takes tasks: a run that starts its child
        // tasks while the pool is being destroyed would wait for them for ever.
        for (auto& session : sessions) {
            session->cancel();
            try {
                session->finishAndWait();
            } catch (const std::exception&) {
            }
        }
    }

    // What the application delegate does for the dictation path at launch.
    void launch() {
        menuBar.setup(presenter);
        hotkeyManager.start();
    }

    // --- the shortcut -----------------------------------------------------------

    void press() { eventTaps.deliver({KeyEventType::keyDown, shortcutKey, shortcutFlags}); }
    void release() { eventTaps.deliver({KeyEventType::keyUp, shortcutKey, shortcutFlags}); }
    // A short press, the posted start running between key-down and key-up as it does
    // when the events arrive separately, the server answering at once which device it
    // records: a tap-to-toggle recording.
    void tap() {
        press();
        mainQueue.runUntilIdle();
        answerDeviceLookups();
        release();
        mainQueue.runUntilIdle();
    }
    // The lookups asked so far (a start's, a rollover's) are answered, and the answers
    // taken on the main queue.
    void answerDeviceLookups() {
        deviceLookups.runAll();
        mainQueue.runUntilIdle();
    }
    // The press that stops a tap-to-toggle recording, and the rest of the dictation:
    // the queued completion, the session finished off the main queue, its results.
    void stopAndFinish() {
        tap();
        finish();
    }
    void finish() {
        mainQueue.runUntilIdle();
        taskRunner.runAll();
        mainQueue.runUntilIdle();
    }

    // --- speech -------------------------------------------------------------------

    // One 0.1 s microphone buffer per call; each reaches the analyzer as one input.
    void speak(int buffers = 1) {
        for (int i = 0; i < buffers; ++i) {
            auto base = static_cast<float>(buffersSpoken++ % 50) / 100.0f;
            auto buffer = makeBuffer(AudioStreamFormat{.sampleRate = 48000, .channelCount = 1}, 4800,
                                     [base](std::size_t i) { return base + static_cast<float>(i % 10) / 1000.0f; });
            if (!engines.deliver(buffer)) ADD_FAILURE() << "no capture engine took the buffer";
        }
    }
    // Blocks until `count` phrases in all have been reported and queued for the main
    // thread, then runs the main queue.
    bool deliverPhrases(int count) {
        bool arrived;
        {
            std::unique_lock lock(phraseMutex);
            arrived = phraseArrived.wait_for(lock, std::chrono::seconds(10), [&] { return phrasesReported >= count; });
        }
        mainQueue.runUntilIdle();
        return arrived;
    }
    void speakPhrase(int buffers, int phrasesInAll) {
        speak(buffers);
        if (!deliverPhrases(phrasesInAll)) ADD_FAILURE() << "phrase " << phrasesInAll << " never came";
    }

    int sessionsMade() const { return static_cast<int>(sessions.size()); }
    // Whether only the harness still holds the session (every copy is made on this thread).
    bool sessionReleased(int index) const { return sessions.at(static_cast<std::size_t>(index)).use_count() == 1; }

    // --- the desktop --------------------------------------------------------------

    static FakeElementRef textField(std::string name) { return FakeAccessibilityElement::makeTextField(name, "", 0); }

    // The keyboard focus on `element` of application `pid`.
    void focus(const FakeElementRef& element, std::int32_t pid = 100) {
        element->pid = pid;
        auto application = FakeAccessibilityElement::make("app-" + std::to_string(pid), "AXApplication");
        application->pid = pid;
        application->set(AXAttribute::focusedUIElement, ElementRef(element));
        accessibility.systemWide->set(AXAttribute::focusedUIElement, ElementRef(element));
        accessibility.systemWide->set(AXAttribute::focusedApplication, ElementRef(application));
        accessibility.applications[pid] = application;
        auto number = std::to_string(pid);
        applications.running[pid] = RunningApplication{"org.example.app" + number, "App " + number};
        applications.frontmost = pid;
    }
    // No application has the keyboard focus.
    void unfocus() {
        accessibility.systemWide->attributes.erase(std::string(AXAttribute::focusedUIElement));
        accessibility.systemWide->attributes.erase(std::string(AXAttribute::focusedApplication));
        applications.frontmost.reset();
    }
    static std::string text(const FakeElementRef& field) { return field->textModel ? field->textModel->text : ""; }

    // --- what the user sees and hears ----------------------------------------------

    std::vector<std::string> sounds() const {
        std::vector<std::string> names;
        for (auto& path : soundPlayer.plays) names.push_back(path.stem().string());
        return names;
    }
    bool indicatorVisible() { return coordinator.indicator().indicatorState().isVisible.get(); }
    RecordingIndicatorMode indicatorMode() { return coordinator.indicator().indicatorState().mode.get(); }
    std::optional<std::string> lastTranscription() const { return menuBar.lastTranscription.get(); }

    ScopedLogCapture log;
    VirtualClock clock;
    ManualMainQueue mainQueue{clock};
    ManualTaskRunner taskRunner;
    FakeUserDefaults defaults;
    FakeLoginItem loginItem;
    SettingsManager settings{defaults, loginItem};

    FakeEventTapFactory eventTaps;
    HotkeyManager hotkeyManager{settings, eventTaps, mainQueue};
    FakeKeyboardMapping keyboardMapping;
    FakeSessionEvents sessionEvents;
    CapsLockRemapManager capsLockRemap{settings, keyboardMapping, sessionEvents};

    FakeAudioDeviceCatalog catalog;
    AudioDeviceManager devices{catalog, mainQueue};
    FakeAudioCaptureEngineFactory engines;
    FakeAudioFormatConverterFactory converters;
    InMemoryTemporaryFiles files;
    ManualTaskRunner deviceLookups;

    FakeAccessibilityService accessibility;
    FakeAccessibilityTrust trust;
    AccessibilityManager accessibilityManager{trust};
    FakeRunningApplications applications;
    RecordingKeystrokeSynthesizer keystrokes;
    FakePasteboard pasteboard;
    RecordingSleeper sleeper;
    TextInserter textInserter{
        settings, accessibilityManager,
        TextInserter::Platform{accessibility, applications, keystrokes, pasteboard, sleeper, mainQueue}};

    ScriptedSpeechRecognition recognition;
    FakeSpeechAudioConverterFactory speechConverters;
    FixedUserLocale locale{"en_US"};
    SpeechTranscriptionSupport support{recognition, speechConverters, locale, settings};
    ScriptedSpeechRecognition secondRecognition;  // for a second recording with a script of its own
    SpeechTranscriptionSupport secondSupport{secondRecognition, speechConverters, locale, settings};
    // Where the next session's recogniser comes from (a test may give the next
    // recording a script of its own).
    SpeechTranscriptionSupport* sessionSupport = &support;

    FakeMicrophoneAccess microphone;
    FakeProcessLauncher launcher;
    FakeApplicationActivation activation;
    PermissionManager permissions{microphone, trust, launcher, activation, mainQueue};
    FakeMenuBarPresenter presenter;
    // Which dropped files are audio or video, as a test sets it.
    FakeMediaTypeDetection mediaTypes;
    ImportedMediaSupport importedMedia{mediaTypes};
    MenuBarController menuBar{mainQueue, pasteboard, permissions, &importedMedia};

    FakeRecordingIndicatorDisplay indicatorDisplay;
    FakeSoundPlayer soundPlayer;
    FakeBundleResources resources;

    // Counts the phrases the sessions report; the coordinator's own callbacks run first.
    std::mutex phraseMutex;
    std::condition_variable phraseArrived;
    int phrasesReported = 0;
    std::vector<std::shared_ptr<SpeechTranscriptionSession>> sessions;  // every session made, in order
    // The callbacks the coordinator gave its newest session, as it gave them.
    std::optional<SpeechTranscriptionCallbacks> sessionCallbacks;

    InsertionDelivery insertionDelivery{
        {.mainQueue = mainQueue, .textInserter = textInserter, .menuBarController = menuBar}};
    BusyRule busyRule;
    RecordingCoordinator coordinator{
        {mainQueue, taskRunner, settings, hotkeyManager, textInserter, files, soundPlayer, resources, indicatorDisplay,
         [this](const SpeechAudioSource& source, SpeechTranscriptionCallbacks callbacks) {
             return makeSession(source, std::move(callbacks));
         },
         insertionDelivery, menuBar, busyRule},
        {mainQueue, engines, converters, devices, settings, files, clock, &deviceLookups}};

    std::vector<AppState> statuses;  // every status the menu bar showed, in order
    Subscription statusWatch;
    int buffersSpoken = 0;

    // Declared last: joins every session's run before anything it uses goes.
    WorkerPool pool;

private:
    std::shared_ptr<SpeechTranscriptionSession> makeSession(const SpeechAudioSource& source,
                                                            SpeechTranscriptionCallbacks callbacks) {
        sessionCallbacks = callbacks;
        auto phrase = callbacks.onPhraseFinalized;
        callbacks.onPhraseFinalized = [this, phrase](const std::string& text, const std::string& committed) {
            phrase(text, committed);
            {
                std::lock_guard lock(phraseMutex);
                ++phrasesReported;
            }
            phraseArrived.notify_all();
        };
        auto session =
            std::make_shared<SpeechTranscriptionSession>(*sessionSupport, pool, source, std::move(callbacks));
        sessions.push_back(session);
        return session;
    }
};

// Live transcription running for the length of a scope.
struct LiveTranscriptionRunning {
    explicit LiveTranscriptionRunning(BusyRule& rule) : rule_(rule) { rule_.setLiveTranscriptionActive(true); }
    ~LiveTranscriptionRunning() { rule_.setLiveTranscriptionActive(false); }

private:
    BusyRule& rule_;
};

inline SpeechTranscriptionResult finalPhrase(std::string text) { return {std::move(text), true}; }

}  // namespace tandrel::testing
