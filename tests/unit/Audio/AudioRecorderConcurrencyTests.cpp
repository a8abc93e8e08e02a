#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "AudioRecorderFixture.h"

using namespace tandrel;
using namespace tandrel::testing;

namespace {
using AudioRecorderConcurrencyTest = AudioRecorderFixture;
}

// A capture thread keeps delivering while the main thread starts and stops. The fake
// engine does not wait for a delivery in progress when its tap is removed, so only
// the recorder's own lock-out keeps audio out of a finalized chunk; the thread
// sanitizer reports any write that races the finalize.
TEST_F(AudioRecorderConcurrencyTest, StartStopCyclesWriteNothingAfterFinalize) {
    std::atomic<bool> running{true};
    std::atomic<int> delivered{0};
    std::thread capture([&] {
        auto buffer = makeBuffer(mono48k(), 4096, [](std::size_t i) { return static_cast<float>(i % 64) / 128.0f; });
        while (running.load()) {
            if (engines.deliver(buffer)) delivered.fetch_add(1);
            std::this_thread::yield();
        }
    });

    int cycles = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((cycles < 300 || delivered.load() < 300) && std::chrono::steady_clock::now() < deadline) {
        recorder.startRecording(false, true);
        auto chunk = *recorder.outputFileURL();
        for (int spin = 0; spin < 50; ++spin) std::this_thread::yield();
        recorder.stopRecording();
        ++cycles;

        ASSERT_EQ(completed.size(), static_cast<std::size_t>(cycles));
        // What the header says must still be what the file holds a moment later.
        for (int spin = 0; spin < 20; ++spin) std::this_thread::yield();
        auto bytes = files.contents(chunk);
        if (!bytes.empty()) {
            ASSERT_GE(bytes.size(), 44u);
            ASSERT_EQ(u32At(bytes, 40), bytes.size() - 44) << "audio written after the chunk was finished";
        }
        files.remove(chunk);
        mainQueue.runUntilIdle();
    }
    running.store(false);
    capture.join();
    EXPECT_GT(delivered.load(), 0);
    EXPECT_TRUE(errors.empty());
}

// While the capture thread delivers without pause, the owner replaces and clears the
// callback: each newly installed callback is the one that gets the audio from then on,
// every call gets a whole PCM16 block, and the thread sanitizer sees no race.
TEST_F(AudioRecorderConcurrencyTest, TheOwnerMayReplaceTheCallbackWhileAudioFlows) {
    recorder.startRecording(false, false);
    std::atomic<bool> running{true};
    std::thread capture([&] {
        auto buffer = makeBuffer(mono48k(), 4096, [](std::size_t) { return 0.25f; });
        while (running.load()) engines.deliver(buffer);
    });
    std::atomic<int> reached{-1};      // the newest callback that got audio
    std::atomic<int> brokenBlocks{0};  // calls with no audio or half a sample
    int lastReached = -1;
    for (int i = 0; i < 200; ++i) {
        if (i % 20 == 0) recorder.onPCM16Data.clear();
        recorder.onPCM16Data = [&, i](std::span<const std::byte> bytes) {
            if (bytes.empty() || bytes.size() % 2 != 0) ++brokenBlocks;
            int seen = reached.load();
            while (seen < i && !reached.compare_exchange_weak(seen, i)) {
            }
        };
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (reached.load() < i && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        if (reached.load() < i) break;  // this callback never got audio
        lastReached = i;
    }
    recorder.onPCM16Data.clear();
    running.store(false);
    capture.join();
    recorder.stopRecording();
    EXPECT_EQ(lastReached, 199);
    EXPECT_EQ(brokenBlocks.load(), 0);
}
