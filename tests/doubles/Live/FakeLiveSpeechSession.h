/*
 * Stands in for live speech sessions. The factory from FakeLiveSpeechSessions builds one session
 * per request and keeps it, so a test can find it later and drive its callbacks. The atomic fields
 * let audio arrive on another thread while the test reads them.
 */
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Live/LiveSpeechSession.h"

namespace tandrel::testing {

// A live session whose results the test produces by hand, calling the callbacks as
// the session's own thread would. Counts the audio it is fed, from any thread.
class FakeLiveSpeechSession final : public LiveSpeechSession {
public:
    FakeLiveSpeechSession(SpeechAudioSource source, SpeechTranscriptionCallbacks callbacks)
        : source(std::move(source)), callbacks_(std::move(callbacks)) {}

    void appendPCM16(std::span<const std::byte> data, int sampleRate) override {
        // Only the byte count and the latest sample rate are kept; the samples themselves are
        // dropped.
        receivedBytes += data.size();
        lastSampleRate = sampleRate;
    }
    void finishInput() override { inputFinished = true; }
    void cancel() override { cancelled = true; }
    void sourceChanged() override { ++sourceChanges; }

    // Provisional text defaults to empty and isProcessing to true, so a bare update(text) reports
    // work still in progress.
    void update(const std::string& committed, const std::string& provisional = "", bool isProcessing = true) {
        callbacks_.onUpdate(TranscriptionUpdate{
            .committedText = committed, .provisionalText = provisional, .isProcessing = isProcessing});
    }
    void finish(const std::string& finalText) { callbacks_.onFinished(finalText); }
    void fail(const std::string& message) { callbacks_.onFailure(message); }

    const SpeechAudioSource source;
    std::atomic<std::size_t> receivedBytes{0};
    std::atomic<int> lastSampleRate{0};
    std::atomic<bool> inputFinished{false};
    std::atomic<bool> cancelled{false};
    std::atomic<int> sourceChanges{0};

private:
    SpeechTranscriptionCallbacks callbacks_;
};

// Makes fake sessions and keeps them for the test.
class FakeLiveSpeechSessions {
public:
    std::vector<std::shared_ptr<FakeLiveSpeechSession>> made;

    // Precondition: at least one session has been made, since back() on an empty vector is
    // undefined.
    FakeLiveSpeechSession& last() { return *made.back(); }

    LiveSpeechSessionFactory factory() {
        // The lambda captures this, so the FakeLiveSpeechSessions object must outlive every use of
        // the factory.
        return [this](const SpeechAudioSource& source,
                      SpeechTranscriptionCallbacks callbacks) -> std::shared_ptr<LiveSpeechSession> {
            auto session = std::make_shared<FakeLiveSpeechSession>(source, std::move(callbacks));
            made.push_back(session);
            return session;
        };
    }
};

}  // namespace tandrel::testing
