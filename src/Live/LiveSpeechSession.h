#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>

#include "Transcription/SpeechTranscriptionSession.h"

namespace tandrel {

// The streaming transcription of one live run as live transcription drives it: fed
// from the capture's delivery thread, ended or cancelled on the main thread. The
// callbacks come from the session's own threads, one at a time.
class LiveSpeechSession {
public:
    virtual ~LiveSpeechSession() = default;
    // Any thread, never waits.
    virtual void appendPCM16(std::span<const std::byte> data, int sampleRate) = 0;
    // Ends the input; the final text follows through onFinished.
    virtual void finishInput() = 0;
    // Ends the input and the run; no failure is reported after it.
    virtual void cancel() = 0;
    // The capture switched to another source; the run goes on. Main thread.
    virtual void sourceChanged() = 0;
};

// A session over audio from `source`.
using LiveSpeechSessionFactory = std::function<std::shared_ptr<LiveSpeechSession>(
    const SpeechAudioSource& source, SpeechTranscriptionCallbacks callbacks)>;

// The on-device streaming session.
class StreamingLiveSpeechSession final : public LiveSpeechSession {
public:
    StreamingLiveSpeechSession(SpeechTranscriptionSupport& support, TaskRunner& runner, SpeechAudioSource source,
                               SpeechTranscriptionCallbacks callbacks)
        : session_(support, runner, std::move(source), std::move(callbacks)) {}

    static LiveSpeechSessionFactory factory(SpeechTranscriptionSupport& support, TaskRunner& runner) {
        return [&support, &runner](const SpeechAudioSource& source, SpeechTranscriptionCallbacks callbacks) {
            return std::make_shared<StreamingLiveSpeechSession>(support, runner, source, std::move(callbacks));
        };
    }

    void appendPCM16(std::span<const std::byte> data, int sampleRate) override {
        session_.appendPCM16(data, sampleRate);
    }
    void finishInput() override { session_.finishInput(); }
    void cancel() override { session_.cancel(); }
    void sourceChanged() override { session_.sourceChanged(); }

private:
    SpeechTranscriptionSession session_;
};

}  // namespace tandrel
