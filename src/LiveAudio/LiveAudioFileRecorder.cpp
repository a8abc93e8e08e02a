/*
 * Records the live PCM16 stream to an encoded file through a serial queue. start creates the file
 * on the caller's thread and installs it in the shared State on the queue. appendPCM16 copies each
 * chunk onto the queue, where bytes pile up until a block is written. finish and finishAndWait
 * both queue completeFile behind every earlier append: finish reports on the main queue, while
 * finishAndWait blocks up to a bound.
 */
#include "LiveAudio/LiveAudioFileRecorder.h"

#include <future>
#include <vector>

#include "Runtime/Uuid.h"

namespace tandrel {

struct LiveAudioFileRecorder::State {
    std::unique_ptr<EncodedAudioFile> file;
    std::vector<std::byte> pendingPCM;
    std::vector<std::int16_t> samples;
    bool hasReportedWriteError = false;
};

LiveAudioFileRecorder::LiveAudioFileRecorder(Platform platform)
    : platform_(platform), state_(std::make_shared<State>()) {}

// Ending the lifetime first makes completions already posted to the main queue skip finishing_.
// The empty sync then waits out queued work that captures this.
LiveAudioFileRecorder::~LiveAudioFileRecorder() {
    lifetime_.end();
    isRecording_ = false;
    // Queued work uses this object: let it finish first.
    platform_.queue.sync([] {});
}

void LiveAudioFileRecorder::start() {
    if (isRecording()) return;
    std::unique_ptr<EncodedAudioFile> file;
    try {
        // Any factory failure surfaces as couldNotStart carrying the exception's text, and no
        // recording begins.
        file = platform_.files.create("Tandrel Live Recording " + makeUuidString() + ".m4a", settings);
    } catch (const std::exception& error) {
        throw LiveAudioFileRecorderError::couldNotStart(error.what());
    }
    file_ = file->path();
    // Synchronous so the file is in State before isRecording turns true; leftover bytes of an
    // earlier recording are dropped and the write-error report is re-armed.
    platform_.queue.sync([&] {
        state_->file = std::move(file);
        state_->pendingPCM.clear();
        state_->hasReportedWriteError = false;
    });
    isRecording_ = true;
}

void LiveAudioFileRecorder::appendPCM16(std::span<const std::byte> data) {
    if (!isRecording() || data.empty()) return;
    // The bytes are copied because the caller's span need not outlive this call.
    platform_.queue.async([this, bytes = std::vector<std::byte>(data.begin(), data.end())] {
        State& state = *state_;
        state.pendingPCM.insert(state.pendingPCM.end(), bytes.begin(), bytes.end());
        // 9600 bytes are 4800 samples, 100 ms at 48000 Hz mono; with 1920-byte chunks, the fifth
        // append triggers a write.
        if (state.pendingPCM.size() < bytesPerWrite) return;
        // Whole samples only: a byte of a split sample waits for its other half, or
        // every later sample of the file would be misaligned.
        std::vector<std::byte> block;
        block.swap(state.pendingPCM);
        // E.g. 9601 pending bytes: 9600 are written and the last byte waits for the next block.
        if (block.size() % 2 != 0) {
            state.pendingPCM.push_back(block.back());
            block.pop_back();
        }
        writeBlock(state, block);
    });
}

void LiveAudioFileRecorder::writeBlock(State& state, std::span<const std::byte> bytes) {
    if (!state.file || bytes.size() < 2) return;
    std::size_t frames = bytes.size() / 2;
    state.samples.resize(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        // Little-endian: bytes 0x34, 0x12 give 0x1234, and 0x00, 0x80 give -32768 after the signed
        // cast.
        auto low = static_cast<std::uint16_t>(bytes[2 * i]);
        auto high = static_cast<std::uint16_t>(bytes[2 * i + 1]);
        state.samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
    }
    try {
        state.file->write(state.samples);
    } catch (const std::exception& error) {
        // The recording goes on; one report per recording.
        if (state.hasReportedWriteError) return;
        state.hasReportedWriteError = true;
        onError(LiveAudioFileRecorderError::couldNotWrite(error.what()));
    }
}

void LiveAudioFileRecorder::finish(Completion completion) {
    // Posted rather than called inline, so the completion runs later on the main queue, here with
    // neither file nor error.
    if (!isRecording()) {
        platform_.mainQueue.post([completion = std::move(completion)] {
            if (completion) completion(std::nullopt, std::nullopt);
        });
        return;
    }
    isRecording_ = false;
    // The path moves to finishing_, where finishAndWait can still take it over until the
    // completion clears it.
    finishing_ = std::exchange(file_, std::nullopt);
    // A fresh outcome cell per finish, so a take-over reads this finish's result and not an
    // earlier one.
    finishingOutcome_ = std::make_shared<std::optional<FinishedFile>>();
    // The watch is taken here: the destructor ends the lifetime on this thread.
    platform_.queue.async(
        [this, watch = lifetime_.watch(), outcome = finishingOutcome_, completion = std::move(completion)]() mutable {
            // The serial queue runs this after every append queued earlier, so all of that audio
            // reaches the file.
            auto finished = completeFile();
            *outcome = finished;
            platform_.mainQueue.post([this, watch, completion = std::move(completion), finished] {
                // Skipped once the recorder is gone, since finishing_ would belong to a destroyed
                // object.
                if (watch.ownerAlive()) finishing_.reset();
                if (!completion) return;
                if (finished) {
                    completion(finished->file, finished->error);
                } else {
                    completion(std::nullopt, std::nullopt);
                }
            });
        });
}

std::optional<LiveAudioFileRecorder::FinishedFile> LiveAudioFileRecorder::completeFile() {
    State& state = *state_;
    std::vector<std::byte> rest;
    rest.swap(state.pendingPCM);
    writeBlock(state, rest);
    if (!state.file) return std::nullopt;
    FinishedFile finished{.file = state.file->path(), .error = std::nullopt};
    try {
        // A failed finish still returns the path, beside couldNotWrite.
        state.file->finish();
    } catch (const std::exception& error) {
        finished.error = LiveAudioFileRecorderError::couldNotWrite(error.what());
    }
    state.file.reset();
    return finished;
}

std::optional<LiveAudioFileRecorder::FinishedFile> LiveAudioFileRecorder::finishAndWait(Duration bound) {
    if (!isRecording()) {
        if (!finishing_) return std::nullopt;
        // The finish under way completes the file on the queue, before this reads its
        // outcome there; its completion will not run.
        FinishedFile finished{.file = *std::exchange(finishing_, std::nullopt), .error = std::nullopt};
        auto written = std::make_shared<std::promise<std::optional<LiveAudioFileRecorderError>>>();
        auto future = written->get_future();
        // Queued behind the finish's own work, so the outcome is already set when this reads it;
        // an absent outcome gives no error.
        platform_.queue.async([written, outcome = finishingOutcome_] {
            written->set_value(outcome && *outcome ? (*outcome)->error : std::nullopt);
        });
        // On timeout the queued work still fulfils the promise later, and the shared_ptr keeps the
        // promise alive for it.
        if (future.wait_for(bound) != std::future_status::ready) return std::nullopt;
        finished.error = future.get();
        return finished;
    }
    isRecording_ = false;
    file_.reset();
    // Shared with the queue's work, which may outlast the wait.
    auto finished = std::make_shared<std::promise<std::optional<FinishedFile>>>();
    auto future = finished->get_future();
    platform_.queue.async([this, finished] { finished->set_value(completeFile()); });
    if (future.wait_for(bound) != std::future_status::ready) return std::nullopt;
    return future.get();
}

LiveAudioFileRecorderError LiveAudioFileRecorderError::couldNotStart(const std::string& reason) {
    return LiveAudioFileRecorderError(Kind::couldNotStart, "Could not start the audio recording: " + reason);
}

LiveAudioFileRecorderError LiveAudioFileRecorderError::couldNotWrite(const std::string& reason) {
    return LiveAudioFileRecorderError(Kind::couldNotWrite, "Could not write the audio recording: " + reason);
}

}  // namespace tandrel
