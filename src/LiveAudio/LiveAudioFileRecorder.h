#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "Platform/EncodedAudioFiles.h"
#include "Runtime/CallbackSlot.h"
#include "Runtime/Error.h"
#include "Runtime/MainQueue.h"
#include "Runtime/OwnerLifetime.h"
#include "Runtime/SerialQueue.h"
#include "Runtime/Time.h"

namespace tandrel {

class LiveAudioFileRecorderError : public Error {
public:
    enum class Kind { couldNotStart, couldNotWrite };

    // "Could not start the audio recording: " + reason
    static LiveAudioFileRecorderError couldNotStart(const std::string& reason);
    // "Could not write the audio recording: " + reason
    static LiveAudioFileRecorderError couldNotWrite(const std::string& reason);

    Kind kind() const { return kind_; }

private:
    LiveAudioFileRecorderError(Kind kind, const std::string& message) : Error(message), kind_(kind) {}
    Kind kind_;
};

// Writes the live PCM16 stream (48000 Hz mono) to a temporary M4A file, "Tandrel Live
// Recording <UUID>.m4a", in blocks of at least 100 ms on its own serial queue.
// start and finish on the main thread; appends from the audio-delivery thread.
class LiveAudioFileRecorder {
public:
    struct Platform {
        MainQueue& mainQueue;
        // The recorder's queue ("com.orvanta.Tandrel.live-audio-file-recorder").
        SerialQueue& queue;
        EncodedAudioFileFactory& files;
    };

    static constexpr std::size_t bytesPerWrite = 9600;
    static constexpr EncodedAudioSettings settings{.sampleRate = 48000, .channelCount = 1, .bitRate = 96000};

    explicit LiveAudioFileRecorder(Platform platform);
    ~LiveAudioFileRecorder();
    LiveAudioFileRecorder(const LiveAudioFileRecorder&) = delete;
    LiveAudioFileRecorder& operator=(const LiveAudioFileRecorder&) = delete;

    // The first write failure of a recording, as couldNotWrite; on the recorder's queue.
    CallbackSlot<void(const Error&)> onError;

    // Opens a new file; does nothing while recording. Throws couldNotStart.
    void start();
    // Ignored when not recording or empty.
    void appendPCM16(std::span<const std::byte> data);
    using Completion =
        std::function<void(std::optional<std::filesystem::path> file, std::optional<LiveAudioFileRecorderError> error)>;
    // Ends the recording once the audio queued before is written. The completion runs
    // on the main queue with the complete file and no error; with neither when nothing
    // was recording; with couldNotWrite when the file could not be completed, beside
    // the file as far as it was written (its fragments play), which the caller then
    // owns.
    void finish(Completion completion);
    struct FinishedFile {
        std::filesystem::path file;
        std::optional<LiveAudioFileRecorderError> error;
    };
    // The program is quitting and the main queue runs no more: ends the recording like
    // finish, or takes over a finish whose completion has not run yet, and waits on the
    // calling thread, at most `bound`, for the file to be complete. None when nothing was
    // recording or finishing, or the writer did not finish in time (its fragments
    // written so far still play).
    std::optional<FinishedFile> finishAndWait(Duration bound);

    bool isRecording() const { return isRecording_.load(std::memory_order_acquire); }

private:
    struct State;
    void writeBlock(State& state, std::span<const std::byte> bytes);
    // On the queue: writes what is pending and closes the file; none when there was none.
    std::optional<FinishedFile> completeFile();

    Platform platform_;
    std::atomic<bool> isRecording_{false};
    std::shared_ptr<State> state_;  // touched only on the queue once started
    // Main thread: the file of the recording, and of a finish not yet handed over.
    std::optional<std::filesystem::path> file_;
    std::optional<std::filesystem::path> finishing_;
    // What the finish under way completed: written on the queue, read there by a take-over.
    std::shared_ptr<std::optional<FinishedFile>> finishingOutcome_;
    OwnerLifetime lifetime_;  // watched by the completions posted to the main queue
};

}  // namespace tandrel
