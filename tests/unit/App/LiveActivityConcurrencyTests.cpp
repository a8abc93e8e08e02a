#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "LiveCoordinatorHarness.h"

using namespace tandrel;
using namespace tandrel::testing;

namespace {

struct LiveActivityConcurrencyTest : ::testing::Test, LiveCoordinatorHarness {};

// The dictation path reads the flag on its own thread, and the microphone delivers on
// its capture thread, while runs start, record and stop on the main thread.
TEST_F(LiveActivityConcurrencyTest, TheFlagAndTheAudioAreSafeFromOtherThreads) {
    std::atomic<bool> done{false};
    std::atomic<int> seenActive{0};
    std::thread dictation([&] {
        while (!done.load()) {
            if (busyRule.isLiveTranscriptionActive()) seenActive.fetch_add(1);
        }
    });
    std::thread microphone([&] {
        while (!done.load()) engines.deliver(buffer(0.25f, 480, 1));
    });

    for (int run = 0; run < 50; ++run) {
        startLive();
        coordinator.startAudioRecording();
        while (session().receivedBytes.load() == 0) std::this_thread::yield();
        update("run " + std::to_string(run));
        coordinator.finishAudioRecordingAndPromptForSave(false);
        stopWithFinalText("run " + std::to_string(run));
        audioFileQueue.runAll();
        this->run();
        if (savePanel.pending) savePanel.answer(std::nullopt);
    }
    done = true;
    dictation.join();
    microphone.join();
    EXPECT_FALSE(busyRule.isLiveTranscriptionActive());
    EXPECT_EQ(model().committedText.get().substr(0, 5), "run 0");
}

}  // namespace
