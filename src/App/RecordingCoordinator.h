#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "App/InsertionDelivery.h"
#include "Audio/AudioRecorder.h"
#include "Hotkey/HotkeyManager.h"
#include "Insertion/TextInserter.h"
#include "Logging/Logger.h"
#include "Platform/BundleResources.h"
#include "Platform/SoundPlayer.h"
#include "Platform/TemporaryFiles.h"
#include "Runtime/MainQueue.h"
#include "Runtime/OwnerLifetime.h"
#include "Runtime/TaskRunner.h"
#include "Settings/SettingsManager.h"
#include "Status/BusyRule.h"
#include "Status/StatusReport.h"
#include "Transcription/SpeechTranscriptionSession.h"
#include "UI/LevelBandSource.h"
#include "UI/RecordingIndicatorWindowController.h"

namespace tandrel {

// Carries one dictation from the shortcut to text in the field that had the focus:
// binds the field, feeds the recorder's audio to a streaming session, hands each
// finished phrase to the insertion delivery, shows the status and the indicator, plays
// the sounds, after the stop finishes the session off the main thread, and at exit
// keeps the words of what was recorded. Dictation only: imported files go elsewhere.
// Main thread only.
class RecordingCoordinator {
public:
    // A session over audio from `source`.
    using SessionFactory = std::function<std::shared_ptr<SpeechTranscriptionSession>(
        const SpeechAudioSource& source, SpeechTranscriptionCallbacks callbacks)>;

    struct Services {
        MainQueue& mainQueue;
        TaskRunner& taskRunner;
        SettingsManager& settings;
        HotkeyManager& hotkeyManager;
        TextInserter& textInserter;
        TemporaryFiles& temporaryFiles;
        SoundPlayer& soundPlayer;
        BundleResources& resources;
        RecordingIndicatorDisplay& indicatorDisplay;
        SessionFactory makeSession;
        // Where the recognised text goes, phrase by phrase.
        InsertionDelivery& insertionDelivery;
        // Where the dictation's state goes.
        StatusReport& statusReport;
        // Told whether a dictation is busy; asked whether live transcription runs.
        BusyRule& busyRule;
    };

    static constexpr int sampleRate = 16000;
    static Duration soundRetention() { return seconds(2.0); }

    // The recorder asks the sound server for its device on the platform's deviceLookups.
    RecordingCoordinator(Services services, AudioRecorder::Platform recorderPlatform);
    ~RecordingCoordinator();
    RecordingCoordinator(const RecordingCoordinator&) = delete;
    RecordingCoordinator& operator=(const RecordingCoordinator&) = delete;

    bool isRecording() const { return recorder_.isRecording(); }
    // A dictation starts, records or its speech is still being transcribed (live
    // transcription may not start meanwhile).
    bool isRecordingOrTranscribing() const {
        return pendingStart_ || recorder_.isRecording() || transcriptionSession_ != nullptr ||
               !finishingRecordings_.empty();
    }

    void startRecording();
    void setTapToggleMode(bool enabled);
    void stopRecording();

    static Duration exitTranscriptionBound() { return seconds(3.0); }

    // The program is quitting: stops a recording in progress, lets the transcription
    // of what was recorded (and of recordings still being finished) end within
    // `bound`, puts all text not yet inserted on the clipboard, and only then deletes
    // the chunk files. The main queue does not run any more.
    void finishBeforeExit(Duration bound = exitTranscriptionBound());

    AudioRecorder& recorder() { return recorder_; }
    RecordingIndicatorWindowController& indicator() { return *indicatorWindowController_; }

private:
    // A start waiting for the sound server to say which device it records.
    struct PendingStart {
        std::uint64_t number = 0;
        std::shared_ptr<TextInserter::FocusedTextTarget> target;
        bool tapToggleMode = false;  // the shortcut's release came meanwhile
    };

    // A recording whose session is being finished off the main thread.
    struct FinishingRecording {
        std::shared_ptr<SpeechTranscriptionSession> session;
        std::filesystem::path chunk;
        std::optional<std::string> sessionID;
    };

    void setupCallbacks();
    // The start once the device is known, if it is still the start the shortcut asks for.
    void startRecording(std::uint64_t number, const InputDeviceChoice& input);
    // The shortcut still asks for a dictation, none records and live transcription does
    // not run (else logged, and the shortcut reset where live transcription refuses it).
    bool startIsStillWanted();
    // A session that hears `microphone`, the device the recorder records.
    std::shared_ptr<SpeechTranscriptionSession> makeTranscriptionSession(const std::string& sessionID,
                                                                         const std::string& microphone);
    void handleRecordingComplete(const std::filesystem::path& url, bool isAutomaticRollover);
    // After the stop: the session finishes on a worker, then one of the two outcomes runs here.
    void finishSessionOffMainThread(std::shared_ptr<SpeechTranscriptionSession> session,
                                    const std::filesystem::path& url, std::optional<std::string> sessionID);
    void dictationFinished(const std::optional<std::string>& sessionID, const std::string& text);
    void dictationFailed(const std::optional<std::string>& sessionID, const std::string& failure);
    void transcriptionFailed(const std::string& message, const std::string& sessionID);
    void handleError(const Error& error);
    void playSound(const std::string& name);
    void setStatus(AppState state);

    Services services_;
    AudioRecorder recorder_;
    Logger logger{LogCategory::app};
    bool isTapToggleMode_ = false;
    std::optional<PendingStart> pendingStart_;
    std::uint64_t startsAsked_ = 0;
    std::shared_ptr<SpeechTranscriptionSession> transcriptionSession_;
    std::optional<std::string> activeInsertionSessionID_;
    std::map<int, FinishingRecording> finishingRecordings_;
    int nextFinishingKey_ = 0;
    PublishedLevelBands levelBands_;
    std::unique_ptr<RecordingIndicatorWindowController> indicatorWindowController_;
    std::vector<std::unique_ptr<Sound>> playingSounds_;
    ScheduledWork soundRelease_;
    bool errorDuringStop_ = false;
    OwnerLifetime lifetime_;  // watched by queued work and detached tasks
};

}  // namespace tandrel
