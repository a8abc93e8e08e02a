#include "App/RecordingCoordinator.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "Runtime/Uuid.h"

namespace tandrel {

namespace {

std::string boolText(bool value) { return value ? "true" : "false"; }

// What finishing a dictation's session left: its text, or what went wrong.
struct SessionOutcome {
    std::string text;
    std::optional<std::string> failure;
};

// Blocks until the recogniser has the last words; off the main thread.
SessionOutcome finishSession(SpeechTranscriptionSession* session) {
    try {
        return {.text = session ? session->finishAndWait() : std::string(), .failure = std::nullopt};
    } catch (const std::exception& error) {
        return {.text = {}, .failure = error.what()};
    }
}

}  // namespace

RecordingCoordinator::RecordingCoordinator(Services services, AudioRecorder::Platform recorderPlatform)
    : services_(std::move(services)),
      recorder_(sampleRate, recorderPlatform),
      levelBands_(recorder_.smoothedLevels, recorder_.smoothedPeak) {
    setupCallbacks();
    services_.busyRule.setDictationBusy([this] { return isRecordingOrTranscribing(); });
    services_.busyRule.setDictationRecording([this] { return isRecording(); });
    indicatorWindowController_ = std::make_unique<RecordingIndicatorWindowController>(
        levelBands_, services_.indicatorDisplay, services_.mainQueue);
}

RecordingCoordinator::~RecordingCoordinator() {
    lifetime_.end();
    services_.busyRule.setDictationBusy({});
    services_.busyRule.setDictationRecording({});
    services_.hotkeyManager.onStartRecording = nullptr;
    services_.hotkeyManager.onRecordingModeChanged = nullptr;
    services_.hotkeyManager.onStopRecording = nullptr;
    recorder_.onPCM16Data.clear();
    recorder_.onRecordingComplete.clear();
    recorder_.onError.clear();
    recorder_.onDeviceReplaced.clear();
    if (transcriptionSession_) transcriptionSession_->cancel();
}

void RecordingCoordinator::setupCallbacks() {
    auto watch = lifetime_.watch();
    auto& mainQueue = services_.mainQueue;
    services_.hotkeyManager.onStartRecording = [this, watch, &mainQueue] {
        // Never inside the shortcut's event handling: a later turn of the main queue.
        mainQueue.post(watch, [this] { startRecording(); });
    };
    services_.hotkeyManager.onRecordingModeChanged =
        lifetime_.guard([this](bool tapToggle) { setTapToggleMode(tapToggle); });
    services_.hotkeyManager.onStopRecording = lifetime_.guard([this] { stopRecording(); });
    recorder_.onRecordingComplete = lifetime_.guard([this, watch, &mainQueue](const std::filesystem::path& url) {
        // The recorder clears the flag before queued work runs: read it now.
        bool rollover = recorder_.isAutomaticRollover();
        mainQueue.post(watch, [this, url, rollover] { handleRecordingComplete(url, rollover); });
    });
    recorder_.onError = lifetime_.guard([this](const Error& error) { handleError(error); });
    recorder_.onDeviceReplaced = lifetime_.guard([this] {
        // The session goes on hearing another microphone than it was told of: what it
        // learns from here on belongs to neither.
        if (transcriptionSession_) transcriptionSession_->sourceChanged();
    });
}

std::shared_ptr<SpeechTranscriptionSession> RecordingCoordinator::makeTranscriptionSession(
    const std::string& sessionID, const std::string& microphone) {
    auto watch = lifetime_.watch();
    auto& mainQueue = services_.mainQueue;
    SpeechTranscriptionCallbacks callbacks;
    callbacks.onUpdate = [](const TranscriptionUpdate&) {};
    callbacks.onFinished = [](const std::string&) {};
    callbacks.onPhraseFinalized = [this, watch, &mainQueue, sessionID](const std::string& phrase,
                                                                       const std::string& accumulated) {
        mainQueue.post(watch, [this, sessionID, phrase, accumulated] {
            services_.insertionDelivery.insertFinalizedPhrase(phrase, accumulated, sessionID);
        });
    };
    callbacks.onFailure = [this, watch, &mainQueue, sessionID](const std::string& message) {
        mainQueue.post(watch, [this, sessionID, message] { transcriptionFailed(message, sessionID); });
    };
    SpeechAudioSource source{.kind = SpeechAudioSource::Kind::microphone, .microphoneDevice = microphone};
    return services_.makeSession(source, std::move(callbacks));
}

void RecordingCoordinator::startRecording() {
    // The start was posted; by now the shortcut may have been released and pressed
    // again (its stop then found nothing to stop), or another start may have won.
    if (pendingStart_) {
        logger.info("Ignoring a start that the shortcut no longer asks for");
        return;
    }
    if (!startIsStillWanted()) return;

    std::shared_ptr<TextInserter::FocusedTextTarget> target;
    try {
        target = services_.textInserter.captureFocusedTextTarget();
    } catch (const std::exception& error) {
        logger.error(std::string("Could not bind recording to a focused text field: ") + error.what());
        setStatus(AppState::error("Click in a text field before starting dictation."));
        services_.hotkeyManager.resetToIdle();
        return;
    }

    // Which device "System Default" stands for, and the server's number of the device,
    // are asked off the main thread; the start goes on once the answer is here.
    const auto number = ++startsAsked_;
    pendingStart_ = PendingStart{.number = number, .target = std::move(target)};
    recorder_.lookUpDevice(
        lifetime_.guard([this, number](const InputDeviceChoice& input) { startRecording(number, input); }));
}

bool RecordingCoordinator::startIsStillWanted() {
    if (services_.hotkeyManager.state().phase() != HotkeyState::Phase::recording || recorder_.isRecording()) {
        logger.info("Ignoring a start that the shortcut no longer asks for");
        return false;
    }
    if (services_.busyRule.isLiveTranscriptionActive()) {
        logger.info("Ignoring dictation hotkey while live transcription is active");
        services_.hotkeyManager.resetToIdle();
        return false;
    }
    return true;
}

void RecordingCoordinator::startRecording(std::uint64_t number, const InputDeviceChoice& input) {
    // A stop, and maybe a new press, came while the server was asked.
    if (!pendingStart_ || pendingStart_->number != number) return;
    auto pending = std::move(*std::exchange(pendingStart_, std::nullopt));
    // Checked again as when the start was posted.
    if (!startIsStillWanted()) return;

    auto sessionID = makeUuidString();
    // The recogniser goes on from what it learned of this very device: with "System
    // Default", the device that is the default now, which the recorder then records.
    transcriptionSession_ = makeTranscriptionSession(sessionID, input.uid);
    activeInsertionSessionID_ = sessionID;
    services_.insertionDelivery.open(sessionID, pending.target);
    std::weak_ptr<SpeechTranscriptionSession> weakSession = transcriptionSession_;
    recorder_.onPCM16Data = [weakSession](std::span<const std::byte> data) {
        if (auto session = weakSession.lock()) session->appendPCM16(data, sampleRate);
    };
    isTapToggleMode_ = pending.tapToggleMode;

    try {
        recorder_.startRecording(isTapToggleMode_, true, input);
    } catch (const std::exception& error) {
        if (transcriptionSession_) transcriptionSession_->cancel();
        transcriptionSession_.reset();
        activeInsertionSessionID_.reset();
        services_.insertionDelivery.discard(sessionID);
        recorder_.onPCM16Data.clear();
        auto message = std::string("Failed to start recording: ") + error.what();
        logger.error(message);
        setStatus(AppState::error(message));
        services_.hotkeyManager.resetToIdle();
        return;
    }

    setStatus(AppState::recording());
    indicatorWindowController_->setMode(RecordingIndicatorMode::recording);
    indicatorWindowController_->show();
    if (services_.settings.soundFeedbackEnabled()) playSound("Start");
    logger.info("Recording started (tap-to-toggle mode: " + boolText(isTapToggleMode_) + ")");
}

void RecordingCoordinator::setTapToggleMode(bool enabled) {
    if (pendingStart_) {
        pendingStart_->tapToggleMode = enabled;  // the start takes it
        return;
    }
    if (!isRecording()) return;
    isTapToggleMode_ = enabled;
    recorder_.setTapToggleMode(enabled);
    logger.info("Recording mode changed (tap-to-toggle mode: " + boolText(enabled) + ")");
}

void RecordingCoordinator::stopRecording() {
    isTapToggleMode_ = false;
    if (!isRecording()) {
        // Nothing records (a refused start, one still waiting for its device, or the
        // recorder already failed): a stop must not leave the status at transcribing or
        // play a sound, and a waiting start never begins.
        if (std::exchange(pendingStart_, std::nullopt)) {
            logger.info("Stopped before the microphone was known: nothing was recorded");
        }
        services_.hotkeyManager.resetToIdle();
        return;
    }
    recorder_.setTapToggleMode(false);
    errorDuringStop_ = false;
    recorder_.stopRecording();
    if (errorDuringStop_) {
        // The chunk could not be finished: the error status stands and no completion follows.
        return;
    }
    indicatorWindowController_->setMode(RecordingIndicatorMode::transcribing);
    setStatus(AppState::transcribing());
    services_.hotkeyManager.resetToIdle();
    if (services_.settings.soundFeedbackEnabled()) playSound("End");
    logger.info("Recording stopped");
}

void RecordingCoordinator::handleRecordingComplete(const std::filesystem::path& url, bool isAutomaticRollover) {
    if (isAutomaticRollover) {
        services_.temporaryFiles.remove(url);
        // Without a session the next chunk could not start: the recorder's error has
        // already ended the dictation and shown its status, which a completion would
        // overwrite with idle.
        if (transcriptionSession_) logger.info("Recording file rolled over while transcription continues");
        return;
    }
    auto sessionID = activeInsertionSessionID_;
    auto session = std::exchange(transcriptionSession_, nullptr);
    recorder_.onPCM16Data.clear();

    if (sessionID) services_.insertionDelivery.unbind(*sessionID);

    finishSessionOffMainThread(std::move(session), url, sessionID);
}

void RecordingCoordinator::finishSessionOffMainThread(std::shared_ptr<SpeechTranscriptionSession> session,
                                                      const std::filesystem::path& url,
                                                      std::optional<std::string> sessionID) {
    // Quitting finishes it itself when its outcome has not arrived by then.
    const int finishingKey = nextFinishingKey_++;
    finishingRecordings_[finishingKey] = {session, url, sessionID};
    auto& mainQueue = services_.mainQueue;
    auto& temporaryFiles = services_.temporaryFiles;
    // The task touches nothing of the coordinator: only the posted outcome does, on the main thread.
    services_.taskRunner.start([this, watch = lifetime_.watch(), session, url, sessionID, finishingKey, &mainQueue,
                                &temporaryFiles](std::stop_token) {
        if (!watch.ownerAlive()) return;
        auto outcome = finishSession(session.get());
        temporaryFiles.remove(url);
        mainQueue.post(watch, [this, sessionID, finishingKey, outcome = std::move(outcome)] {
            finishingRecordings_.erase(finishingKey);
            if (outcome.failure) {
                dictationFailed(sessionID, *outcome.failure);
            } else {
                dictationFinished(sessionID, outcome.text);
            }
        });
    });
}

void RecordingCoordinator::dictationFinished(const std::optional<std::string>& sessionID, const std::string& text) {
    if (sessionID) services_.insertionDelivery.finishInsertionDelivery(*sessionID, text);
    if (activeInsertionSessionID_ == sessionID) activeInsertionSessionID_.reset();
    if (!isRecording()) {
        setStatus(AppState::idle());
        indicatorWindowController_->hide();
    }
    logger.info("Transcription complete");
}

void RecordingCoordinator::dictationFailed(const std::optional<std::string>& sessionID, const std::string& failure) {
    if (sessionID) services_.insertionDelivery.finishInsertionDelivery(*sessionID, "");
    if (activeInsertionSessionID_ == sessionID) activeInsertionSessionID_.reset();
    auto message = "Transcription failed: " + failure;
    if (!isRecording()) {
        setStatus(AppState::error(message));
        indicatorWindowController_->hide();
    }
    logger.error(message);
}

void RecordingCoordinator::finishBeforeExit(Duration bound) {
    pendingStart_.reset();  // its answer would come on a main queue that runs no more
    std::vector<FinishingRecording> recordings;
    if (recorder_.isRecording()) {
        // Nothing queued runs any more: the chunk is taken here, and a failure to finish
        // it must not cancel the session that still holds the words.
        std::filesystem::path chunk;
        recorder_.onRecordingComplete = [&chunk](const std::filesystem::path& url) { chunk = url; };
        recorder_.onError.clear();
        recorder_.setTapToggleMode(false);
        recorder_.stopRecording();
        recorder_.onPCM16Data.clear();
        recordings.push_back({std::exchange(transcriptionSession_, nullptr), chunk, activeInsertionSessionID_});
        logger.info("Recording stopped because the program is quitting");
    }
    for (auto& [key, recording] : finishingRecordings_) recordings.push_back(recording);
    finishingRecordings_.clear();

    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (auto& recording : recordings) {
        if (!recording.session) continue;
        auto remaining = std::max(Duration::zero(),
                                  std::chrono::duration_cast<Duration>(deadline - std::chrono::steady_clock::now()));
        try {
            auto text = recording.session->finishAndWaitFor(remaining);
            if (!text) {
                recording.session->cancel();
                logger.error("Transcription did not finish before the program ended");
                continue;
            }
            if (recording.sessionID) services_.insertionDelivery.takeUnhandledText(*recording.sessionID, *text);
        } catch (const std::exception& error) {
            logger.error(std::string("Transcription failed: ") + error.what());
        }
    }

    services_.insertionDelivery.copyWaitingTextAtExit();
    // The recorded voice goes only once its words are kept.
    for (auto& recording : recordings) {
        if (!recording.chunk.empty()) services_.temporaryFiles.remove(recording.chunk);
    }
}

void RecordingCoordinator::transcriptionFailed(const std::string& message, const std::string& sessionID) {
    if (services_.insertionDelivery.isOpen(sessionID)) logger.error("Transcription decode failed: " + message);
}

void RecordingCoordinator::handleError(const Error& error) {
    errorDuringStop_ = true;
    if (transcriptionSession_) transcriptionSession_->cancel();
    transcriptionSession_.reset();
    if (activeInsertionSessionID_) {
        services_.mainQueue.post(lifetime_, [this, sessionID = *activeInsertionSessionID_] {
            services_.insertionDelivery.finishInsertionDelivery(sessionID, "");
        });
    }
    activeInsertionSessionID_.reset();
    recorder_.onPCM16Data.clear();
    logger.error(std::string("Recording error: ") + error.what());
    setStatus(AppState::error(error.what()));
    indicatorWindowController_->hide();
    services_.hotkeyManager.resetToIdle();
}

void RecordingCoordinator::playSound(const std::string& name) {
    if (!services_.mainQueue.isMainThread()) {
        services_.mainQueue.post(lifetime_, [this, name] { playSound(name); });
        return;
    }
    auto url = services_.resources.url(name, "m4a");
    if (!url) {
        logger.error("Could not find sound file: " + name + ".m4a");
        return;
    }
    auto sound = services_.soundPlayer.load(*url);
    if (!sound) {
        logger.error("Could not load sound file: " + url->string());
        return;
    }
    sound->play();
    playingSounds_.push_back(std::move(sound));
    // Released together 2 s after the latest start, so a sound that began late is not cut off.
    soundRelease_.cancel();
    soundRelease_ = services_.mainQueue.postAfter(soundRetention(), lifetime_, [this] { playingSounds_.clear(); });
}

void RecordingCoordinator::setStatus(AppState state) {
    services_.statusReport.updateState(StatusSource::dictation, std::move(state));
}

}  // namespace tandrel
