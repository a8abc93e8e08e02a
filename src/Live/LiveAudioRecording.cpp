/*
 * Drives one live audio recording through the model's flags. start() sets isRecordingAudio, and
 * finishAndPromptForSave() swaps it for isFinishingAudioRecording until the recorder's completion
 * reaches finished(), which clears it and opens the save dialog. Recorder errors are posted to the
 * main queue into failed(), which finishes the recording. lifetime_ gates every callback.
 */
#include "Live/LiveAudioRecording.h"

#include <utility>

namespace tandrel {

LiveAudioRecording::LiveAudioRecording(LiveTranscriptModel& model, Services services)
    : model_(model), services_(std::move(services)), recorder_(services_.audioFile), saver_(model_, services_.saver) {
    // The error text is copied before posting, and the posted work runs only while the watched
    // lifetime has not ended.
    recorder_.onError = [this, watch = lifetime_.watch(), &mainQueue = services_.mainQueue](const Error& error) {
        mainQueue.post(watch, [this, description = std::string(error.what())] { failed(description); });
    };
}

LiveAudioRecording::~LiveAudioRecording() {
    // Ends the lifetime first so posted failures and the finish completion are dropped, then
    // detaches the recorder's callback.
    lifetime_.end();
    recorder_.onError.clear();
}

void LiveAudioRecording::start() {
    // A throwing start leaves isRecordingAudio false and shows the error.
    if (!model_.isListening.get() || model_.isRecordingAudio.get()) return;
    try {
        recorder_.start();
    } catch (const std::exception& error) {
        std::string description = error.what();
        model_.errorMessage = description;
        logger_.error("Could not start live audio recording: " + description);
        return;
    }
    model_.isRecordingAudio = true;
    model_.errorMessage = std::nullopt;
    logger_.info("Live audio recording started");
}

void LiveAudioRecording::finishAndPromptForSave(bool attachToTranscriptWindow) {
    if (!model_.isRecordingAudio.get() || model_.isFinishingAudioRecording.get()) return;
    // The flags flip before finish(), so a second call returns early, and so does a failure
    // arriving meanwhile.
    model_.isRecordingAudio = false;
    model_.isFinishingAudioRecording = true;
    recorder_.finish(lifetime_.guard([this, attachToTranscriptWindow](std::optional<std::filesystem::path> file,
                                                                      std::optional<LiveAudioFileRecorderError> error) {
        finished(std::move(file), std::move(error), attachToTranscriptWindow);
    }));
}

void LiveAudioRecording::finished(std::optional<std::filesystem::path> file,
                                  std::optional<LiveAudioFileRecorderError> error, bool attach) {
    model_.isFinishingAudioRecording = false;
    if (error) {
        // The fragments written so far still play: they are offered all the same.
        model_.errorMessage = std::string(error->what());
        logger_.error(std::string("Live audio recording failed: ") + error->what());
    }
    if (!file) return;
    logger_.info("Live audio recording finished");
    // Attaches only when asked, when the visibility callback is set and when it reports the window
    // shown.
    saver_.presentSavePanel(*file, attach && services_.isWindowVisible && services_.isWindowVisible());
}

void LiveAudioRecording::failed(const std::string& description) {
    model_.errorMessage = description;
    logger_.error("Live audio recording failed: " + description);
    // A failure while recording ends it and offers what was written, attached to the window if it
    // shows.
    if (model_.isRecordingAudio.get()) finishAndPromptForSave(true);
}

std::optional<std::string> LiveAudioRecording::keepLeftovers() {
    auto leftovers = saver_.keepLeftoverRecordings();
    if (leftovers.notKept.empty()) return std::nullopt;
    // Told at once: the file may be somewhere the user would never look.
    std::string message;
    for (const auto& recording : leftovers.notKept) {
        if (!message.empty()) message += "\n";
        message +=
            "Could not keep a live recording: " + recording.reason + ". It remains at " + recording.file.string() + ".";
    }
    model_.errorMessage = message;
    return message;
}

void LiveAudioRecording::finishForTermination(Duration bound) {
    lifetime_.end();  // no dialog and no posted failure after this
    // Recording, or between its end and the save dialog: the file is kept either way.
    if (!model_.isRecordingAudio.get() && !model_.isFinishingAudioRecording.get()) return;
    model_.isRecordingAudio = false;
    model_.isFinishingAudioRecording = false;
    // An empty result means the recorder did not finish within bound; the temporary file then
    // stays for keepLeftovers at the next start.
    auto finishedFile = recorder_.finishAndWait(bound);
    if (!finishedFile) {
        logger_.error("The live audio recording was not complete in time; it is kept at the next start");
        return;
    }
    if (finishedFile->error) logger_.error(std::string("Live audio recording failed: ") + finishedFile->error->what());
    saver_.keep(finishedFile->file, services_.saver.clock.now());
}

}  // namespace tandrel
