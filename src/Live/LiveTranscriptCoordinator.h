#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Live/LiveAudioRecording.h"
#include "Live/LiveSpeechSession.h"
#include "Live/LiveSummaryCoordinator.h"
#include "Live/LiveTranscriptModel.h"
#include "Live/LiveTranscriptWindow.h"
#include "LiveAudio/LiveAudioCaptureController.h"
#include "Logging/Logger.h"
#include "Platform/Pasteboard.h"
#include "Platform/SoundServerWatch.h"
#include "Platform/UserDefaults.h"
#include "Runtime/MainQueue.h"
#include "Runtime/OwnerLifetime.h"
#include "Runtime/Published.h"
#include "Runtime/ScheduledWork.h"
#include "Status/BusyRule.h"
#include "Status/StatusReport.h"
#include "UI/CurrentTranscriptCleanup.h"

namespace tandrel {

// Live transcription: starts and stops runs of the live capture into a streaming
// session, shows the session's text in the live model while keeping the user's edits,
// reports to the menu bar, switches the audio source, clears, shows the summary
// sidebar, hands the audio to its recording (LiveAudioRecording), and runs the AI
// cleanup of the transcript. Main thread only.
class LiveTranscriptCoordinator {
public:
    struct Services {
        MainQueue& mainQueue;
        Pasteboard& pasteboard;
        // The chosen audio source is read from and written to them.
        UserDefaults& userDefaults;
        // A start asks the sound server for its microphone on capture.microphone's
        // deviceLookups (none: on the main thread) and starts once the answer is back.
        LiveAudioCaptureController::Platform capture;
        LiveAudioFileRecorder::Platform audioFile;
        LiveSpeechSessionFactory makeSession;
        SummaryAgentFactory makeSummaryAgent;
        URLOpener& browser;
        LiveRecordingSaver::Services saver;
        TranscriptCleanup cleanTranscript;
        LiveTranscriptWindowFactory makeWindow;
        // Told whether live transcription runs; asked whether a dictation is busy.
        BusyRule& busyRule;
        // Tells when the sound server is back after it failed a run or a start.
        SoundServerWatch& soundServer;
        // The run's state and its finished transcripts go there.
        StatusReport& statusReport;
    };

    static constexpr const char* dictationBusyMessage = "Stop the current recording first.";
    // Follows the sound server's failure when the run goes on by itself once it is back.
    static constexpr const char* resumesWhenBackSuffix = " Listening resumes when it is back.";
    static constexpr const char* soundServerBackMessage = "The sound server is back. Start transcription to continue.";
    static constexpr const char* changedTooMuchMessage =
        "The transcript changed too much while AI cleanup was running. Try again.";
    // How often and how long a clear or a start waits for a stopping run's final text.
    static Duration clearPollInterval() { return milliseconds(25); }
    static Duration clearWaitLimit() { return seconds(5); }
    // How long quitting waits for a recording's file to be complete.
    static Duration terminationRecordingBound() { return seconds(3); }

    explicit LiveTranscriptCoordinator(Services services);
    ~LiveTranscriptCoordinator();
    LiveTranscriptCoordinator(const LiveTranscriptCoordinator&) = delete;
    LiveTranscriptCoordinator& operator=(const LiveTranscriptCoordinator&) = delete;

    // A run is live. Observed by the popover.
    Published<bool> isActive{false};

    LiveTranscriptModel& model() { return model_; }
    LiveSummaryCoordinator& summaryCoordinator() { return summaryCoordinator_; }
    LiveAudioCaptureController& capture() { return capture_; }
    bool isStopping() const { return isStopping_; }

    void start();
    void stop();
    void editCommittedTranscript(const std::string& text);
    void clearTranscript();
    void setAudioConfiguration(const LiveAudioConfiguration& configuration);
    void toggleSummary();

    void startAudioRecording();
    void finishAudioRecordingAndPromptForSave(bool attachToTranscriptWindow);

    void cleanupTranscript();

    // Start-up: recordings an earlier run left behind are kept; one that cannot be is
    // told, with where it remains.
    void keepLeftoverRecordings();
    // The program is quitting (the main queue runs no more): ends the run and keeps a
    // recording in progress, finished within `bound`, in the kept-recordings folder.
    void finishForTermination(Duration bound = terminationRecordingBound());

private:
    class Controls final : public LiveTranscriptControls {
    public:
        explicit Controls(LiveTranscriptCoordinator& owner) : owner_(owner) {}
        void start() override { owner_.start(); }
        void stop() override { owner_.stop(); }
        void startAudioRecording() override { owner_.startAudioRecording(); }
        void finishAudioRecordingAndPromptForSave(bool attach) override {
            owner_.finishAudioRecordingAndPromptForSave(attach);
        }
        void toggleSummary() override { owner_.toggleSummary(); }
        void setAudioConfiguration(const LiveAudioConfiguration& configuration) override {
            owner_.setAudioConfiguration(configuration);
        }
        void clearTranscript() override { owner_.clearTranscript(); }
        void editCommittedTranscript(const std::string& text) override { owner_.editCommittedTranscript(text); }
        void cleanupTranscript() override { owner_.cleanupTranscript(); }
        LiveSummaryCoordinator& summaryCoordinator() override { return owner_.summaryCoordinator_; }

    private:
        LiveTranscriptCoordinator& owner_;
    };

    // Each run's callbacks carry its number; those of a run that ended change nothing.
    bool isCurrentRun(std::uint64_t run) const { return session_ != nullptr && run == currentRun_; }
    // A run is live: the popover's flag, the busy rule's and the window's.
    void setActive(bool active);
    // A start waits for its microphone (`run`) or no longer does. Dictation is kept out
    // meanwhile as if the run were live, so that the two never record at once.
    void setStartWaitingForMicrophone(std::optional<std::uint64_t> run);
    // The microphone the start of `run` asked for is known.
    void microphoneChosen(std::uint64_t run, const InputDeviceChoice& input);
    // Starts run `run`, its microphone on `microphone` (none: the mode uses no microphone).
    void startRun(std::uint64_t run, const std::optional<InputDeviceChoice>& microphone);
    // Ends callbacks, the capture, the session and a cleanup for good (destruction, quitting).
    void endEverything();
    void showWindow();
    void cancelCleanup();
    void apply(std::uint64_t run, const TranscriptionUpdate& update);
    void completeStop(std::uint64_t run, const std::string& finalText);
    void handleFailure(const std::string& message);
    void captureFailed(std::uint64_t run, const std::string& message, bool soundServerFailed);
    // After the sound server failed: resumes the run when it is back (`resume`), or
    // says that it is back.
    void waitForSoundServer(bool resume);
    void soundServerIsBack();
    // The recogniser's text as the display was built from it: the text kept from earlier
    // runs joined with this run's committed text.
    std::string recognisedText(const std::string& runText) const;
    // The display after the recogniser's text became `runText`, with the user's edits.
    std::string mergedDisplay(const std::string& runText);
    void resetTranscript();
    // A start waits for the stopping run (or no longer does); the window shows it.
    void queueStart(bool queued);
    // Carries out `afterStop_` once the stopping run has ended (or been given up).
    void waitForStop();
    void checkStopFinished(MonotonicTime deadline);
    void liveTranscriptWindowDidClose();
    void applyCleanedTranscript(const std::string& cleaned, const std::string& textAtStart,
                                const std::string& sourceAtStart);
    void reportState(AppState state);

    Services services_;
    LiveTranscriptModel model_;
    LiveAudioCaptureController capture_;
    LiveAudioRecording recording_;
    LiveSummaryCoordinator summaryCoordinator_;
    Controls controls_{*this};
    std::unique_ptr<LiveTranscriptWindow> window_;
    Logger logger_{LogCategory::app};

    std::shared_ptr<LiveSpeechSession> session_;
    std::uint64_t currentRun_ = 0;
    // The run whose start waits for the sound server to name its microphone.
    std::optional<std::uint64_t> startWaitingForMicrophone_;
    bool isStopping_ = false;
    // The session's committed text as last delivered, before edits and cleanup.
    std::string sourceCommittedText_;
    // The displayed text a run started after (earlier runs and what the user typed
    // before the run's first words): kept in front of the run's text.
    std::string keptText_;

    // What waits for a stopping run to end: a clear pressed while live, and a start
    // (the clear's, or one pressed while stopping, so that no speech is missed). A
    // closed window takes the start back.
    struct AfterStop {
        bool clear = false;
        bool start = false;
    };
    AfterStop afterStop_;
    // A run the sound server ended starts again once the server is back (unless the
    // window was closed).
    bool resumeWhenSoundServerIsBack_ = false;
    bool isWaitingForStop_ = false;
    ScheduledWork clearPoll_;

    CurrentTranscriptCleanup currentCleanup_;

    OwnerLifetime lifetime_;  // watched by posted work and callbacks
};

}  // namespace tandrel
