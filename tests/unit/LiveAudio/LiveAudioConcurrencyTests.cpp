#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "LiveAudio/LiveAudioFileRecorder.h"
#include "LiveAudio/LiveAudioTimeline.h"
#include "LiveAudioHarness.h"
#include "Runtime/ThreadSerialQueue.h"
#include "doubles/LiveAudio/FakeEncodedAudioFiles.h"

using namespace tandrel;
using namespace tandrel::testing;
using namespace std::chrono_literals;

namespace {

std::vector<std::byte> pcmOf(std::int16_t value, std::size_t samples) {
    std::vector<std::byte> bytes;
    for (std::size_t i = 0; i < samples; ++i) {
        auto raw = static_cast<std::uint16_t>(value);
        bytes.push_back(static_cast<std::byte>(raw & 0xff));
        bytes.push_back(static_cast<std::byte>(raw >> 8));
    }
    return bytes;
}

// Two capture threads append while the mixer's own thread ticks and the main thread
// starts and stops it; the thread sanitizer reports any state touched off the queue.
TEST(LiveAudioConcurrency, TheMixerTakesAppendsFromTwoThreadsWhileStartingAndStopping) {
    ThreadSerialQueue queue{"com.orvanta.Tandrel.live-audio-mixer"};
    PCM16LiveMixer mixer{queue};
    std::atomic<std::size_t> emitted{0};
    mixer.onPCM16Data = [&](std::span<const std::byte> bytes) { emitted += bytes.size(); };
    std::atomic<bool> running{true};
    auto feed = [&](bool microphone) {
        auto bytes = pcmOf(microphone ? 100 : 200, 480);
        while (running) {
            if (microphone) {
                mixer.appendMicrophone(bytes);
            } else {
                mixer.appendSystemAudio(bytes);
            }
            std::this_thread::sleep_for(2ms);
        }
    };
    std::thread microphone(feed, true), systemAudio(feed, false);
    for (int cycle = 0; cycle < 5; ++cycle) {
        mixer.start();
        std::this_thread::sleep_for(150ms);
        mixer.stop();
    }
    running = false;
    microphone.join();
    systemAudio.join();
    EXPECT_GT(emitted.load(), 0u);
}

// A source thread passes audio on, with pauses the timeline's ticks fill with silence,
// while the main thread starts and stops the timeline: every sample of the source comes
// out unchanged, the pauses come out as silence bounded by the time that ran, the
// output is one call at a time, and nothing is filled in once the timeline stopped.
TEST(LiveAudioConcurrency, TheTimelineTakesAudioWhileItsTicksFillGapsAndItStartsAndStops) {
    ThreadSerialQueue queue{"com.orvanta.Tandrel.live-audio-mixer"};
    LiveAudioTimeline timeline{queue, SystemClock::instance()};
    std::atomic<std::size_t> audio{0}, silence{0}, other{0};
    std::atomic<bool> inCall{false}, overlapped{false};
    timeline.onPCM16Data = [&](std::span<const std::byte> bytes) {
        if (inCall.exchange(true)) overlapped = true;
        for (auto sample : samplesOf(bytes)) {
            if (sample == 100) {
                ++audio;
            } else if (sample == 0) {
                ++silence;
            } else {
                ++other;
            }
        }
        inCall = false;
    };
    std::atomic<bool> running{true};
    std::atomic<std::size_t> sent{0};
    std::thread source([&] {
        auto bytes = pcmOf(100, 480);
        for (int i = 0; running; ++i) {
            if (i % 60 < 20) {  // 200 ms of audio, then 400 ms of nothing
                timeline.pass(bytes);
                sent += 480;
            }
            std::this_thread::sleep_for(10ms);
        }
    });
    auto began = std::chrono::steady_clock::now();
    for (int cycle = 0; cycle < 4; ++cycle) {
        timeline.start();
        std::this_thread::sleep_for(600ms);
        timeline.stop();
    }
    auto ran = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const std::size_t silenceAtStop = silence;
    std::this_thread::sleep_for(100ms);
    running = false;
    source.join();

    EXPECT_EQ(audio.load(), sent.load()) << "audio was dropped";
    EXPECT_EQ(other.load(), 0u);
    EXPECT_GT(silence.load(), 0u) << "no gap was filled";
    EXPECT_LE(static_cast<double>(silence.load()), ran * LiveAudioTimeline::sampleRate) << "more silence than time";
    EXPECT_EQ(silence.load(), silenceAtStop) << "silence after the stop";
    EXPECT_FALSE(overlapped.load()) << "two deliveries at once";
}

// The file recorder's queue writes while a delivery thread appends and the main
// thread starts and finishes recordings.
TEST(LiveAudioConcurrency, TheFileRecorderTakesAppendsWhileRecordingsStartAndFinish) {
    VirtualClock clock;
    ManualMainQueue mainQueue{clock};
    ThreadSerialQueue queue{"com.orvanta.Tandrel.live-audio-file-recorder"};
    FakeEncodedAudioFiles files;
    LiveAudioFileRecorder recorder{{mainQueue, queue, files}};
    std::atomic<bool> running{true};
    std::thread delivery([&] {
        auto bytes = pcmOf(7, 960);
        while (running) {
            recorder.appendPCM16(bytes);
            std::this_thread::sleep_for(1ms);
        }
    });
    int finished = 0;
    for (int cycle = 0; cycle < 10; ++cycle) {
        recorder.start();
        std::this_thread::sleep_for(30ms);
        recorder.finish([&](auto file, auto) { finished += file ? 1 : 0; });
    }
    running = false;
    delivery.join();
    for (int i = 0; i < 200 && finished < 10; ++i) {
        mainQueue.runUntilIdle();
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(finished, 10);
}

// A recorder that goes while its finish completes on the queue: the completion is
// still handed what was written, and nothing of the recorder is touched from the
// queue as it goes (the thread sanitizer sees any such access).
TEST(LiveAudioConcurrency, TheFileRecorderGoesWhileItsFinishCompletesOnTheQueue) {
    VirtualClock clock;
    ManualMainQueue mainQueue{clock};
    ThreadSerialQueue queue{"com.orvanta.Tandrel.live-audio-file-recorder"};
    FakeEncodedAudioFiles files;
    int completed = 0;
    for (int cycle = 0; cycle < 20; ++cycle) {
        auto recorder = std::make_unique<LiveAudioFileRecorder>(
            LiveAudioFileRecorder::Platform{.mainQueue = mainQueue, .queue = queue, .files = files});
        recorder->start();
        recorder->appendPCM16(pcmOf(7, 4800));
        recorder->finish([&](auto file, auto) { completed += file ? 1 : 0; });
        recorder.reset();
    }
    mainQueue.runUntilIdle();
    EXPECT_EQ(completed, 20);
}

// The sound server's thread delivers to the tap while the main thread stops and
// starts it: nothing is delivered into a stopped tap's converters.
TEST(LiveAudioConcurrency, TheTapTakesBuffersWhileStartingAndStopping) {
    LiveAudioPlatformHarness platform;
    SystemAudioTap tap{platform.tapPlatform()};
    std::atomic<std::size_t> delivered{0};
    tap.onPCM16Data = [&](std::span<const std::byte> bytes) { delivered += bytes.size(); };
    std::atomic<bool> running{true};
    std::thread server([&] {
        auto buffer = LiveAudioPlatformHarness::buffer(0.1f);
        while (running) {
            platform.systemAudio.deliver(7, buffer);
            std::this_thread::yield();
        }
    });
    for (int cycle = 0; cycle < 200; ++cycle) {
        tap.start("org.example.Player");
        std::this_thread::sleep_for(1ms);
        tap.stop();
    }
    running = false;
    server.join();
    EXPECT_GT(delivered.load(), 0u);
}

}  // namespace
