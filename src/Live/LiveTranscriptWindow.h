#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Live/LiveSummaryCoordinator.h"
#include "Live/LiveTranscriptModel.h"
#include "LiveAudio/LiveAudioConfiguration.h"

namespace tandrel {

// What the live window's controls ask of live transcription. The window keeps no
// state of its own about the run: it shows the model and forwards every action here.
// Main thread only.
class LiveTranscriptControls {
public:
    virtual ~LiveTranscriptControls() = default;
    // Listens, at once or once a stopping run has ended.
    virtual void start() = 0;
    // Stops a live run, or takes back a start that waits for the stopping run.
    virtual void stop() = 0;
    virtual void startAudioRecording() = 0;
    // The save dialog is window-modal on the live window when `attachToTranscriptWindow`.
    virtual void finishAudioRecordingAndPromptForSave(bool attachToTranscriptWindow) = 0;
    virtual void toggleSummary() = 0;
    virtual void setAudioConfiguration(const LiveAudioConfiguration& configuration) = 0;
    virtual void clearTranscript() = 0;
    // The committed part of the edited text.
    virtual void editCommittedTranscript(const std::string& text) = 0;
    virtual void cleanupTranscript() = 0;
    // The summary pane's actions (context applied, update now, sign-in, try again).
    virtual LiveSummaryCoordinator& summaryCoordinator() = 0;
};

// The live transcription window as the coordinator sees it: made once, on first show,
// over the model, and reused for the life of the program. Main thread only.
class LiveTranscriptWindow {
public:
    virtual ~LiveTranscriptWindow() = default;
    // Shows it and brings it to the front.
    virtual void show() = 0;
    virtual bool isVisible() const = 0;
    // Called when the user closed it (not when the program ends).
    std::function<void()> onClose;
};

using LiveTranscriptWindowFactory =
    std::function<std::unique_ptr<LiveTranscriptWindow>(LiveTranscriptModel&, LiveTranscriptControls&)>;

}  // namespace tandrel
