#include "Live/LiveTranscriptCoordinator.h"

#include <utility>

#include "Audio/SoundServerError.h"
#include "Live/TranscriptEdits.h"
#include "LiveAudio/LiveAudioPreferences.h"
#include "Text/CharacterSequence.h"
#include "Transcription/TranscriptText.h"
#include "UI/TranscriptWindowModel.h"

namespace tandrel {

namespace {

bool usesMicrophone(const LiveAudioConfiguration& configuration) {
    return configuration.mode != LiveAudioMode::systemAudio;
}

// What the recogniser is told it hears: the microphone is the device the capture then
// records (with "System Default", the one that was the default when the run started).
SpeechAudioSource speechAudioSource(const LiveAudioConfiguration& configuration,
                                    const std::optional<InputDeviceChoice>& microphone) {
    auto device = microphone ? microphone->uid : std::string();
    switch (configuration.mode) {
        case LiveAudioMode::microphone:
            return {.kind = SpeechAudioSource::Kind::microphone, .microphoneDevice = std::move(device)};
        case LiveAudioMode::systemAudio: return {.kind = SpeechAudioSource::Kind::systemAudio, .microphoneDevice = {}};
        case LiveAudioMode::microphoneAndSystemAudio:
            return {.kind = SpeechAudioSource::Kind::microphoneAndSystemAudio, .microphoneDevice = std::move(device)};
    }
    return {};
}

}  // namespace

LiveTranscriptCoordinator::LiveTranscriptCoordinator(Services services)
    : services_(std::move(services)),
      model_(services_.pasteboard),
      capture_(services_.capture),
      recording_(model_, {.mainQueue = services_.mainQueue,
                          .audioFile = services_.audioFile,
                          .saver = services_.saver,
                          .isWindowVisible = [this] { return window_ && window_->isVisible(); }}),
      summaryCoordinator_(
          model_,
          {.mainQueue = services_.mainQueue, .makeAgent = services_.makeSummaryAgent, .browser = services_.browser}) {
    model_.audioConfiguration = LiveAudioPreferences::configuration(services_.userDefaults);
}

LiveTranscriptCoordinator::~LiveTranscriptCoordinator() {
    endEverything();
    if (isActive.get() || startWaitingForMicrophone_) services_.busyRule.setLiveTranscriptionActive(false);
}

void LiveTranscriptCoordinator::endEverything() {
    lifetime_.end();  // nothing posted from here on may run
    clearPoll_.cancel();
    services_.soundServer.cancel();
    currentCleanup_.cancel();
    capture_.onPCM16Data.clear();
    capture_.onError.clear();
    capture_.stop();
    if (auto session = std::exchange(session_, nullptr)) session->cancel();
}

void LiveTranscriptCoordinator::setActive(bool active) {
    isActive = active;
    services_.busyRule.setLiveTranscriptionActive(active || startWaitingForMicrophone_);
    model_.isListening = active;
}

void LiveTranscriptCoordinator::setStartWaitingForMicrophone(std::optional<std::uint64_t> run) {
    startWaitingForMicrophone_ = run;
    // The window shows the start as asked for, and a press on it then takes it back.
    model_.isStartQueued = run.has_value();
    services_.busyRule.setLiveTranscriptionActive(isActive.get() || run);
}

void LiveTranscriptCoordinator::reportState(AppState state) {
    services_.statusReport.updateState(StatusSource::live, std::move(state));
}

std::string LiveTranscriptCoordinator::recognisedText(const std::string& runText) const {
    return appendingTranscriptSuffix(runText, keptText_);
}

std::string LiveTranscriptCoordinator::mergedDisplay(const std::string& runText) {
    // Until the run has words of its own, everything shown (earlier runs, text the user
    // typed) stays as it is, in front of them.
    if (sourceCommittedText_.empty()) keptText_ = model_.committedText.get();
    return mergingUserEdits(recognisedText(sourceCommittedText_), model_.committedText.get(), recognisedText(runText));
}

void LiveTranscriptCoordinator::start() {
    showWindow();
    if (isActive.get() || startWaitingForMicrophone_) return;
    if (isStopping_) {
        // The user resumed before the last run finished: listen as soon as it has.
        queueStart(true);
        waitForStop();
        return;
    }
    if (services_.busyRule.isDictationBusy()) {
        model_.errorMessage = std::string(dictationBusyMessage);
        return;
    }
    model_.errorMessage = std::nullopt;

    const auto run = ++currentRun_;
    if (!usesMicrophone(model_.audioConfiguration.get())) return startRun(run, std::nullopt);
    // The sound server is asked off the main thread which device the microphone
    // records; the run starts once the answer is here, if the start still stands.
    setStartWaitingForMicrophone(run);
    capture_.microphoneRecorder().lookUpDevice(
        lifetime_.guard([this, run](const InputDeviceChoice& input) { microphoneChosen(run, input); }));
}

void LiveTranscriptCoordinator::microphoneChosen(std::uint64_t run, const InputDeviceChoice& input) {
    if (startWaitingForMicrophone_ != run) return;  // taken back (a stop, a closed window)
    setStartWaitingForMicrophone(std::nullopt);
    // Dictation was kept out meanwhile; checked again as when the start was asked.
    if (services_.busyRule.isDictationBusy()) {
        model_.errorMessage = std::string(dictationBusyMessage);
        return;
    }
    startRun(run, input);
}

void LiveTranscriptCoordinator::startRun(std::uint64_t run, const std::optional<InputDeviceChoice>& microphone) {
    // The source may have been switched while the microphone was looked up.
    const auto configuration = model_.audioConfiguration.get();
    auto& mainQueue = services_.mainQueue;
    auto watch = lifetime_.watch();
    SpeechTranscriptionCallbacks callbacks{
        .onUpdate =
            [this, watch, run, &mainQueue](const TranscriptionUpdate& update) {
                mainQueue.post(watch, [this, run, update] { apply(run, update); });
            },
        .onPhraseFinalized = {},
        .onFinished =
            [this, watch, run, &mainQueue](const std::string& finalText) {
                mainQueue.post(watch, [this, run, finalText] { completeStop(run, finalText); });
            },
        .onFailure =
            [this, watch, run, &mainQueue](const std::string& message) {
                mainQueue.post(watch, [this, run, message] {
                    if (isCurrentRun(run)) handleFailure(message);
                });
            },
    };
    session_ = services_.makeSession(speechAudioSource(configuration, microphone), std::move(callbacks));

    std::weak_ptr<LiveSpeechSession> weakSession = session_;
    capture_.onPCM16Data = [weakSession, &recording = recording_](std::span<const std::byte> data) {
        if (auto session = weakSession.lock()) {
            session->appendPCM16(data, static_cast<int>(LiveAudioCaptureController::sampleRate));
        }
        recording.appendPCM16(data);
    };
    capture_.onError = [this, watch, run, &mainQueue](const Error& error) {
        const bool soundServerFailed = dynamic_cast<const SoundServerError*>(&error) != nullptr;
        mainQueue.post(watch, [this, run, soundServerFailed, description = std::string(error.what())] {
            captureFailed(run, description, soundServerFailed);
        });
    };

    try {
        capture_.start(configuration, microphone);
    } catch (const SoundServerError& error) {
        handleFailure(error.what());
        waitForSoundServer(false);
        return;
    } catch (const std::exception& error) {
        handleFailure(error.what());
        return;
    }
    // A new run: what is shown now stays in front of its words.
    keptText_ = model_.committedText.get();
    sourceCommittedText_.clear();
    setActive(true);
    model_.isProcessing = false;
    reportState(AppState::liveTranscribing());
    logger_.info("Live transcript started");
}

void LiveTranscriptCoordinator::apply(std::uint64_t run, const TranscriptionUpdate& update) {
    if (!isCurrentRun(run)) return;
    auto merged = mergedDisplay(update.committedText);
    sourceCommittedText_ = update.committedText;
    model_.committedText = merged;
    model_.provisionalText = update.provisionalText;
    model_.isProcessing = update.isProcessing;
    summaryCoordinator_.transcriptDidChange(merged, false);
}

void LiveTranscriptCoordinator::queueStart(bool queued) {
    afterStop_.start = queued;
    model_.isStartQueued = queued;
}

void LiveTranscriptCoordinator::stop() {
    if (startWaitingForMicrophone_) {
        setStartWaitingForMicrophone(std::nullopt);
        logger_.info("Live transcript start taken back before its microphone was known");
        return;
    }
    // A pause pressed while a start waits for the last run: the start is taken back.
    if (afterStop_.start && !isActive.get()) return queueStart(false);
    if (!isActive.get() || isStopping_) return;
    isStopping_ = true;
    setActive(false);
    capture_.onPCM16Data.clear();
    capture_.stop();
    if (session_) session_->finishInput();
    reportState(AppState::transcribing());
    logger_.info("Live transcript stopping");
}

void LiveTranscriptCoordinator::completeStop(std::uint64_t run, const std::string& finalText) {
    if (!isCurrentRun(run) || !isStopping_) return;
    session_.reset();
    isStopping_ = false;
    auto merged = mergedDisplay(finalText);
    sourceCommittedText_ = finalText;
    model_.committedText = merged;
    model_.provisionalText = std::string();
    model_.isProcessing = false;
    summaryCoordinator_.transcriptDidChange(merged, true);
    if (!merged.empty()) services_.statusReport.addTranscription(merged);
    reportState(AppState::idle());
    logger_.info("Live transcript stopped");
}

void LiveTranscriptCoordinator::captureFailed(std::uint64_t run, const std::string& message, bool soundServerFailed) {
    // A source that fails after the stop cannot harm the run, which finishes from what
    // it already has.
    if (!isActive.get() || !isCurrentRun(run)) return;
    if (!soundServerFailed) return handleFailure(message);
    handleFailure(message + resumesWhenBackSuffix);
    waitForSoundServer(true);
}

void LiveTranscriptCoordinator::waitForSoundServer(bool resume) {
    resumeWhenSoundServerIsBack_ = resumeWhenSoundServerIsBack_ || resume;
    services_.soundServer.whenAvailable(lifetime_.guard([this] { soundServerIsBack(); }));
}

void LiveTranscriptCoordinator::soundServerIsBack() {
    const bool resume = std::exchange(resumeWhenSoundServerIsBack_, false);
    logger_.info("The sound server is back");
    if (isActive.get() || isStopping_ || startWaitingForMicrophone_) return;  // the user started again meanwhile
    if (resume) return start();
    model_.errorMessage = std::string(soundServerBackMessage);
}

void LiveTranscriptCoordinator::handleFailure(const std::string& message) {
    const bool wasLive = isActive.get();
    const bool runEnded = wasLive || isStopping_;
    if (auto session = std::exchange(session_, nullptr)) session->cancel();
    capture_.onPCM16Data.clear();
    if (capture_.isRunning()) capture_.stop();
    setActive(false);
    isStopping_ = false;
    model_.isProcessing = false;
    model_.errorMessage = message;
    if (runEnded) {
        // What the failed run heard, its unfinished tail too, becomes the transcript and
        // the last transcription, as a stopped run's final text does: the next run keeps
        // the committed text in front of its words, and would drop a tail left apart.
        auto heard = model_.fullText();
        if (!model_.provisionalText.get().empty()) {
            model_.committedText = heard;
            model_.provisionalText = std::string();
            summaryCoordinator_.transcriptDidChange(heard, false);
        }
        services_.statusReport.addTranscription(heard);
    }
    reportState(AppState::error("Live transcription failed: " + message));
    logger_.error("Live transcript failed: " + message);
    // Nothing is captured any more: a recording ends here and is offered for saving.
    if (wasLive && model_.isRecordingAudio.get()) finishAudioRecordingAndPromptForSave(true);
}

void LiveTranscriptCoordinator::editCommittedTranscript(const std::string& text) {
    if (text == model_.committedText.get()) return;
    model_.committedText = text;
    summaryCoordinator_.transcriptDidChange(text, false);
}

void LiveTranscriptCoordinator::resetTranscript() {
    sourceCommittedText_.clear();
    keptText_.clear();
    model_.clear();
    summaryCoordinator_.reset();
}

void LiveTranscriptCoordinator::clearTranscript() {
    cancelCleanup();
    if (!isActive.get()) {
        // A stop still completing shows its final text afterwards.
        resetTranscript();
        return;
    }
    stop();
    afterStop_.clear = true;
    queueStart(true);
    waitForStop();
}

void LiveTranscriptCoordinator::waitForStop() {
    if (isWaitingForStop_) return;
    isWaitingForStop_ = true;
    const auto deadline = services_.mainQueue.now() + clearWaitLimit();
    services_.mainQueue.post(lifetime_, [this, deadline] { checkStopFinished(deadline); });
}

void LiveTranscriptCoordinator::checkStopFinished(MonotonicTime deadline) {
    if (isStopping_) {
        if (services_.mainQueue.now() < deadline) {
            clearPoll_ = services_.mainQueue.postAfter(clearPollInterval(), lifetime_,
                                                       [this, deadline] { checkStopFinished(deadline); });
            return;
        }
        // The session never finished: its words are given up so that the clear and the
        // new run are not held up for good.
        logger_.error("Live transcript did not finish stopping in time; ending it");
        if (auto session = std::exchange(session_, nullptr)) session->cancel();
        isStopping_ = false;
        model_.isProcessing = false;
        reportState(AppState::idle());
    }
    isWaitingForStop_ = false;
    const auto after = std::exchange(afterStop_, {});
    model_.isStartQueued = false;
    if (after.clear) resetTranscript();
    if (after.start) start();
}

void LiveTranscriptCoordinator::setAudioConfiguration(const LiveAudioConfiguration& configuration) {
    if (isStopping_ || model_.isChangingAudioSource.get() || configuration == model_.audioConfiguration.get()) return;
    if (isActive.get()) {
        model_.isChangingAudioSource = true;
        try {
            capture_.reconfigure(configuration);
        } catch (const std::exception& error) {
            std::string description = error.what();
            model_.errorMessage = "Could not change audio source: " + description;
            if (!capture_.isRunning()) handleFailure(description);
            model_.isChangingAudioSource = false;
            return;
        }
        model_.isChangingAudioSource = false;
        if (session_) session_->sourceChanged();
    }
    model_.audioConfiguration = configuration;
    model_.errorMessage = std::nullopt;
    LiveAudioPreferences::setConfiguration(services_.userDefaults, configuration);
}

void LiveTranscriptCoordinator::toggleSummary() {
    const bool visible = !model_.isSummaryVisible.get();
    model_.isSummaryVisible = visible;
    if (visible) {
        summaryCoordinator_.prepare();
    } else {
        summaryCoordinator_.shutdownClient();
        model_.summaryState = LiveSummaryState::idle();
    }
}

void LiveTranscriptCoordinator::showWindow() {
    if (!window_) {
        if (!services_.makeWindow) return;
        window_ = services_.makeWindow(model_, controls_);
        window_->onClose = lifetime_.guard([this] { liveTranscriptWindowDidClose(); });
    }
    window_->show();
}

void LiveTranscriptCoordinator::liveTranscriptWindowDidClose() {
    // A clear or start waiting for the stop, or the sound server's return, must not
    // bring the closed window back.
    queueStart(false);
    resumeWhenSoundServerIsBack_ = false;
    if (isActive.get() || startWaitingForMicrophone_) stop();
    recording_.finishAndPromptForSave(false);
}

// Recording of the live audio.

void LiveTranscriptCoordinator::startAudioRecording() { recording_.start(); }

void LiveTranscriptCoordinator::finishAudioRecordingAndPromptForSave(bool attachToTranscriptWindow) {
    recording_.finishAndPromptForSave(attachToTranscriptWindow);
}

void LiveTranscriptCoordinator::keepLeftoverRecordings() {
    if (auto message = recording_.keepLeftovers()) reportState(AppState::error(*message));
}

void LiveTranscriptCoordinator::finishForTermination(Duration bound) {
    endEverything();  // a start waiting for its microphone never hears the answer
    if (startWaitingForMicrophone_) setStartWaitingForMicrophone(std::nullopt);
    if (isActive.get()) {
        setActive(false);
        logger_.info("Live transcript stopped for quitting");
    }
    isStopping_ = false;
    recording_.finishForTermination(bound);
}

// AI cleanup of the transcript.

void LiveTranscriptCoordinator::cleanupTranscript() {
    const std::string committed = model_.committedText.get();
    if (trimmingWhitespace(committed).empty() || currentCleanup_.isRunning()) return;
    if (!services_.cleanTranscript) return;
    const auto sourceAtStart = recognisedText(sourceCommittedText_);
    const std::string context = model_.summaryContext.get();
    model_.cleanupErrorMessage = std::nullopt;
    model_.isCleaningTranscript = true;
    // A cancelled cleanup's result or error changes nothing.
    currentCleanup_.start(services_.cleanTranscript, committed, context,
                          [this, committed, sourceAtStart](const TranscriptCleanupOutcome& outcome) {
                              if (outcome.cleanedText) {
                                  applyCleanedTranscript(*outcome.cleanedText, committed, sourceAtStart);
                              } else {
                                  model_.cleanupErrorMessage =
                                      TranscriptWindowModel::cleanupFailedPrefix + outcome.errorDescription;
                              }
                              model_.isCleaningTranscript = false;
                          });
}

void LiveTranscriptCoordinator::cancelCleanup() {
    currentCleanup_.cancel();
    model_.isCleaningTranscript = false;
    model_.cleanupErrorMessage = std::nullopt;
}

void LiveTranscriptCoordinator::applyCleanedTranscript(const std::string& cleaned, const std::string& textAtStart,
                                                       const std::string& sourceAtStart) {
    const std::string current = model_.committedText.get();
    const auto recognised = recognisedText(sourceCommittedText_);
    std::string suffix;
    if (hasCharacterPrefix(current, textAtStart)) {
        suffix = droppingCharacters(current, textAtStart);
    } else if (hasCharacterPrefix(recognised, sourceAtStart)) {
        suffix = droppingCharacters(recognised, sourceAtStart);
    } else {
        model_.cleanupErrorMessage = std::string(changedTooMuchMessage);
        return;
    }
    auto updated = appendingTranscriptSuffix(suffix, cleaned);
    model_.committedText = updated;
    model_.cleanupErrorMessage = std::nullopt;
    summaryCoordinator_.transcriptDidChange(updated, true);
}

}  // namespace tandrel
