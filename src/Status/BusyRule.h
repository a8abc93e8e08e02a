#pragma once

#include <atomic>
#include <functional>
#include <utility>

namespace tandrel {

// Dictation and live transcription share the microphone and the recogniser, so neither
// starts while the other runs: a dictation is refused while live transcription runs,
// and live transcription while a dictation records or its speech is still being
// transcribed. Each side tells the rule what it runs and asks it before it starts;
// neither knows the other.
class BusyRule {
public:
    // Live side: from a start (one still waiting for its microphone too) until a stop
    // is requested, the start is taken back or the run fails.
    // Written on the main thread; safe to read from any thread.
    void setLiveTranscriptionActive(bool active) { liveTranscriptionActive_.store(active); }
    bool isLiveTranscriptionActive() const { return liveTranscriptionActive_.load(); }

    // Dictation side: how to tell whether a dictation records or is still being
    // transcribed; none while no dictation path exists. Main thread.
    void setDictationBusy(std::function<bool()> isBusy) { isDictationBusy_ = std::move(isBusy); }
    bool isDictationBusy() const { return isDictationBusy_ && isDictationBusy_(); }
    // Dictation side: how to tell whether a dictation records (its speech may still be
    // transcribed afterwards); for what only recording keeps out. Main thread.
    void setDictationRecording(std::function<bool()> isRecording) { isDictationRecording_ = std::move(isRecording); }
    bool isDictationRecording() const { return isDictationRecording_ && isDictationRecording_(); }

private:
    std::atomic<bool> liveTranscriptionActive_{false};
    std::function<bool()> isDictationBusy_;
    std::function<bool()> isDictationRecording_;
};

}  // namespace tandrel
