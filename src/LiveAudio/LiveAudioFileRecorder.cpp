#include "LiveAudio/LiveAudioFileRecorder.h"

#include <condition_variable>
#include <mutex>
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

LiveAudioFileRecorder::~LiveAudioFileRecorder() {
    isRecording_ = false;
    // Queued work uses this object: let it finish first.
    platform_.queue.sync([] {});
}

void LiveAudioFileRecorder::start() {
    if (isRecording()) return;
    std::unique_ptr<EncodedAudioFile> file;
    try {
        file = platform_.files.create("Tandrel Live Recording " + makeUuidString() + ".m4a", settings);
    } catch (const std::exception& error) {
        throw LiveAudioFileRecorderError::couldNotStart(error.what());
    }
    platform_.queue.sync([&] {
        state_->file = std::move(file);
        state_->pendingPCM.clear();
        state_->hasReportedWriteError = false;
    });
    isRecording_ = true;
}

void LiveAudioFileRecorder::appendPCM16(std::span<const std::byte> data) {
    if (!isRecording() || data.empty()) return;
    platform_.queue.async([this, bytes = std::vector<std::byte>(data.begin(), data.end())] {
        State& state = *state_;
        state.pendingPCM.insert(state.pendingPCM.end(), bytes.begin(), bytes.end());
        if (state.pendingPCM.size() < bytesPerWrite) return;
        // Whole samples only: a byte of a split sample waits for its other half, or
        // every later sample of the file would be misaligned.
        std::vector<std::byte> block;
        block.swap(state.pendingPCM);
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
    if (!isRecording()) {
        platform_.mainQueue.post([completion = std::move(completion)] {
            if (completion) completion(std::nullopt, std::nullopt);
        });
        return;
    }
    isRecording_ = false;
    platform_.queue.async([this, completion = std::move(completion)]() mutable {
        auto [file, failure] = completeFile();
        platform_.mainQueue.post([completion = std::move(completion), file, failure] {
            if (completion) completion(file, failure);
        });
    });
}

std::pair<std::optional<std::filesystem::path>, std::optional<LiveAudioFileRecorderError>>
LiveAudioFileRecorder::completeFile() {
    State& state = *state_;
    std::vector<std::byte> rest;
    rest.swap(state.pendingPCM);
    writeBlock(state, rest);
    std::optional<std::filesystem::path> file;
    std::optional<LiveAudioFileRecorderError> failure;
    if (state.file) {
        file = state.file->path();
        try {
            state.file->finish();
        } catch (const std::exception& error) {
            failure = LiveAudioFileRecorderError::couldNotWrite(error.what());
        }
        state.file.reset();
    }
    return {file, failure};
}

std::optional<LiveAudioFileRecorder::FinishedFile> LiveAudioFileRecorder::finishAndWait(Duration bound) {
    if (!isRecording()) return std::nullopt;
    isRecording_ = false;
    // Shared with the queue's work, which may outlast the wait.
    struct Outcome {
        std::mutex mutex;
        std::condition_variable done;
        bool isDone = false;
        std::optional<FinishedFile> file;
    };
    auto outcome = std::make_shared<Outcome>();
    platform_.queue.async([this, outcome] {
        auto [file, failure] = completeFile();
        std::lock_guard lock(outcome->mutex);
        if (file) outcome->file = FinishedFile{.file = *file, .error = failure};
        outcome->isDone = true;
        outcome->done.notify_all();
    });
    std::unique_lock lock(outcome->mutex);
    if (!outcome->done.wait_for(lock, bound, [&] { return outcome->isDone; })) return std::nullopt;
    return outcome->file;
}

}  // namespace tandrel
