/*
 * Shared helpers for the session tests. CallbackRecorder turns each session callback into one text
 * line under a mutex, so a test thread can read the lines, or wait for them, while the session
 * calls back from worker threads. pcm16 builds audio bytes with predictable sample values.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Transcription/SpeechTranscriptionSession.h"

namespace tandrel::testing {

// Records every callback of a session as one line, in arrival order.
class CallbackRecorder {
public:
    // The four lambdas capture this, so the recorder must outlive every session given these
    // callbacks. An update gets " done" appended once it no longer reports processing.
    SpeechTranscriptionCallbacks callbacks() {
        return {
            [this](const TranscriptionUpdate& update) {
                add("update [" + update.committedText + "] [" + update.provisionalText + "]" +
                    (update.isProcessing ? "" : " done"));
            },
            [this](const std::string& phrase, const std::string& committed) {
                add("phrase [" + phrase + "] [" + committed + "]");
            },
            [this](const std::string& text) { add("finished [" + text + "]"); },
            [this](const std::string& message) { add("failure " + message); },
        };
    }

    // Returns a copy taken under the lock, so the caller never reads the vector while a worker is
    // appending to it.
    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

    // Returns false if fewer than count lines arrived before the timeout. The predicate also
    // covers lines added before the wait began.
    bool waitForCount(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
    }

private:
    void add(std::string event) {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(std::move(event));
        }
        // Notifying after the lock is released lets a woken waiter take the mutex at once.
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
};

// Little-endian PCM16 bytes of `frames` samples counting up from `first`.
inline std::vector<std::byte> pcm16(std::size_t frames, std::int16_t first = 0) {
    std::vector<std::byte> bytes;
    for (std::size_t i = 0; i < frames; ++i) {
        // Sample values wrap past the int16 range. The uint16 cast keeps the two's-complement
        // bits, split into low byte first, then high byte.
        auto sample = static_cast<std::uint16_t>(static_cast<std::int16_t>(first + static_cast<std::int16_t>(i)));
        bytes.push_back(static_cast<std::byte>(sample & 0xFF));
        bytes.push_back(static_cast<std::byte>(sample >> 8));
    }
    return bytes;
}

}  // namespace tandrel::testing
