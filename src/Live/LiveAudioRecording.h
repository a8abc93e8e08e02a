#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "Live/LiveRecordingSaver.h"
#include "Live/LiveTranscriptModel.h"
#include "LiveAudio/LiveAudioFileRecorder.h"
#include "Logging/Logger.h"
#include "Runtime/MainQueue.h"
#include "Runtime/OwnerLifetime.h"
#include "Runtime/Time.h"

namespace tandrel {

// The recording of what live transcription hears: started while listening, finished
// and offered for saving, kept when nobody could answer (an earlier run, quitting).
// Shows its state and errors in the live model. Main thread only, except appendPCM16.
class LiveAudioRecording {
public:
    struct Services {
        MainQueue& mainQueue;
        LiveAudioFileRecorder::Platform audioFile;
        LiveRecordingSaver::Services saver;
        // Whether the live window shows: only then may the save dialog attach to it.
        std::function<bool()> isWindowVisible;
    };

    LiveAudioRecording(LiveTranscriptModel& model, Services services);
    ~LiveAudioRecording();
    LiveAudioRecording(const LiveAudioRecording&) = delete;
    LiveAudioRecording& operator=(const LiveAudioRecording&) = delete;

    // While listening and not yet recording; a failure shows in the model.
    void start();
    // The capture thread's audio; ignored while nothing records.
    void appendPCM16(std::span<const std::byte> data) { recorder_.appendPCM16(data); }
    // Ends a recording in progress and offers the file for saving, attached to the
    // live window when asked and it shows.
    void finishAndPromptForSave(bool attachToTranscriptWindow);
    // Start-up: keeps what an earlier run left behind; the message telling what could
    // not be kept and where it remains, else nothing.
    std::optional<std::string> keepLeftovers();
    // Quitting (the main queue runs no more): a recording in progress, or one waiting
    // for its save dialog, is finished within `bound` and kept.
    void finishForTermination(Duration bound);

private:
    void finished(std::optional<std::filesystem::path> file, std::optional<LiveAudioFileRecorderError> error,
                  bool attach);
    void failed(const std::string& description);

    LiveTranscriptModel& model_;
    Services services_;
    LiveAudioFileRecorder recorder_;
    LiveRecordingSaver saver_;
    Logger logger_{LogCategory::app};
    OwnerLifetime lifetime_;  // watched by the recorder's callbacks
};

}  // namespace tandrel
