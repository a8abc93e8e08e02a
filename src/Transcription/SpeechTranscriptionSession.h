#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "Platform/SpeechAudio.h"
#include "Runtime/TaskRunner.h"
#include "Runtime/Time.h"
#include "Transcription/SpeechTranscriptionSupport.h"
#include "Transcription/TranscriptionUpdate.h"

namespace tandrel {

// Called one at a time from the session's worker threads, never on the main thread;
// the run goes on only when each has returned. Receivers carry results to the main
// thread themselves.
struct SpeechTranscriptionCallbacks {
    std::function<void(const TranscriptionUpdate& update)> onUpdate;
    // A final, non-empty, cleaned and corrected phrase and the committed text ending in it.
    std::function<void(const std::string& phrase, const std::string& committedText)> onPhraseFinalized;
    std::function<void(const std::string& committedText)> onFinished;
    // Required: the description of the error that ended the run.
    std::function<void(const std::string& message)> onFailure;
};

// One on-device streaming transcription of PCM16 audio arriving while the user speaks.
// The run starts at once; it ends when the input ends (finishInput, finishAndWait) or
// is cancelled, and is never restarted. Whoever starts it says where its audio comes
// from, so that the recogniser hears it as it heard that source before and no other. After cancel() no callback starts
// any more, whatever error the cancellation causes in the recogniser.
class SpeechTranscriptionSession {
public:
    SpeechTranscriptionSession(SpeechTranscriptionSupport& support, TaskRunner& runner, SpeechAudioSource source,
                               SpeechTranscriptionCallbacks callbacks);
    // Neither ends nor cancels the run: a session whose input was finished still
    // delivers its last callbacks after it is dropped.
    ~SpeechTranscriptionSession() = default;

    SpeechTranscriptionSession(const SpeechTranscriptionSession&) = delete;
    SpeechTranscriptionSession& operator=(const SpeechTranscriptionSession&) = delete;

    // Little-endian mono PCM16 as a buffer: byte count / 2 frames, a trailing odd byte
    // ignored; none for fewer than 2 bytes or a rate that is not positive.
    static std::optional<SpeechAudioBuffer> makePCMBuffer(std::span<const std::byte> data, int sampleRate);

    // Never waits; any thread. Ignored once the input has ended.
    void appendPCM16(std::span<const std::byte> data, int sampleRate);
    // Ends the input; the run transcribes what it has and ends normally.
    void finishInput();
    // Ends the input and blocks until the run is over, after onFinished or onFailure has
    // returned: the committed text, or the run's error (TranscriptionCancelled when it
    // was cancelled). Call it from a worker thread, never from a callback.
    std::string finishAndWait();
    // The same, waiting at most `bound`: none when the run has not ended by then (it
    // goes on until cancel()).
    std::optional<std::string> finishAndWaitFor(Duration bound);
    // Ends the input and cancels the run.
    void cancel();
    // The audio appended from now on comes from another source than the one the session
    // was started with. Any thread.
    void sourceChanged();

private:
    struct Run;
    std::shared_ptr<Run> run_;
    TaskHandle task_;
};

}  // namespace tandrel
