/*
 * Tests LiveAudioCaptureController, which starts the microphone, a system audio tap or both as a
 * configuration asks. It passes their audio on as 16-bit samples through onPCM16Data and reports
 * later failures through onError. The fixture runs it on the platform harness, whose fake engines
 * and tap, clock and queues let each test deliver buffers and step the mixer's 20 ms ticks by
 * hand. Tests cover each mode's start and stop, silence kept on the clock's timeline, late bursts
 * that must gain no silence, mixing, reconfiguring with rollback, and failures after start.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "LiveAudio/LiveAudioCaptureController.h"
#include "LiveAudioHarness.h"

using namespace tandrel;
using namespace tandrel::testing;

namespace {

const LiveAudioConfiguration microphone{LiveAudioMode::microphone, std::nullopt, "System Audio"};
const LiveAudioConfiguration allSystemAudio{LiveAudioMode::systemAudio, std::nullopt, "System Audio"};
const LiveAudioConfiguration player{LiveAudioMode::systemAudio, "org.example.Player", "Player"};
// Its tap fails in the tests that choose it.
const LiveAudioConfiguration failingApplication{LiveAudioMode::systemAudio, "org.example.Radio", "Radio"};
const LiveAudioConfiguration both{LiveAudioMode::microphoneAndSystemAudio, "org.example.Player", "Player"};

class LiveAudioCaptureControllerTest : public ::testing::Test, public LiveAudioPlatformHarness {
protected:
    LiveAudioCaptureControllerTest() {
        // Samples are appended under the mutex that guards output.
        controller.onPCM16Data = [this](std::span<const std::byte> bytes) {
            std::lock_guard lock(mutex);
            auto samples = samplesOf(bytes);
            output.insert(output.end(), samples.begin(), samples.end());
        };
        // Errors are kept as message text so tests can compare the wording.
        controller.onError = [this](const Error& error) { errors.push_back(error.what()); };
    }

    bool microphoneRuns() {
        // Only the newest engine the harness made is looked at; it counts as running once started
        // and until stopped.
        auto engine = engines.newestEngine();
        return engine && engine->started && !engine->stopped;
    }
    bool systemAudioRuns() { return controller.systemAudioTap().isRunning(); }

    LiveAudioCaptureController controller{{microphonePlatform(), tapPlatform(), mixerQueue}};
    std::mutex mutex;
    std::vector<std::int16_t> output;
    std::vector<std::string> errors;
};

TEST_F(LiveAudioCaptureControllerTest, EachModeStartsItsSourcesAndPassesTheirAudioOn) {
    struct Case {
        const char* label;
        LiveAudioConfiguration configuration;
        bool microphone, systemAudio;
    };
    const Case cases[] = {
        {"microphone", microphone, true, false},
        {"system audio", player, false, true},
        {"both", both, true, true},
    };
    // One controller serves every case, so each case also checks that stop leaves it ready for the
    // next start.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        controller.start(test.configuration);
        EXPECT_TRUE(controller.isRunning());
        EXPECT_EQ(controller.currentConfiguration(), test.configuration);
        EXPECT_EQ(microphoneRuns(), test.microphone);
        EXPECT_EQ(systemAudioRuns(), test.systemAudio);
        controller.stop();
        EXPECT_FALSE(controller.isRunning());
        EXPECT_FALSE(controller.currentConfiguration().has_value());
        EXPECT_FALSE(microphoneRuns());
        EXPECT_FALSE(systemAudioRuns());
    }
}

TEST_F(LiveAudioCaptureControllerTest, OneSourceIsPassedOnAsItArrives) {
    controller.start(player);
    // With one source, each delivery is converted and passed on at once, with no mixer tick: 0.25
    // becomes 8192, and 0.5 becomes 16384.
    systemAudio.deliver(7, buffer(0.25f));
    EXPECT_EQ(output, std::vector<std::int16_t>(480, 8192));
    controller.stop();

    output.clear();
    controller.start(microphone);
    engines.deliver(buffer(0.5f, 4096, 1));
    EXPECT_EQ(output.size(), 4096u);
    EXPECT_EQ(output.front(), 16384);
}

// Virtual time on the mixer's 20 ms ticks; `deliver` runs once per tick.
void passTicks(LiveAudioPlatformHarness& platform, int ticks, const std::function<void()>& deliver = {}) {
    for (int i = 0; i < ticks; ++i) {
        // Each tick moves the clock 20 ms, delivers, runs queued work, then fires the mixer's
        // repeating timer.
        platform.clock.advance(std::chrono::milliseconds(20));
        if (deliver) deliver();
        platform.mixerQueue.runAll();
        platform.mixerQueue.fireRepeating();
    }
}

TEST_F(LiveAudioCaptureControllerTest, TheOutputKeepsTheClocksTimelineWhileNoSourceDelivers) {
    // The output trails the clock by 100 ms, 4800 samples at 48000 a second, so 50 ticks, one
    // second, give 43200 samples.
    const auto headroom = static_cast<std::size_t>(0.1 * 48000);
    // An application with no stream open: silence on the clock, so phrases end.
    controller.start(player);
    passTicks(*this, 50);
    EXPECT_EQ(output.size(), 48000 - headroom);
    EXPECT_EQ(std::count(output.begin(), output.end(), 0), static_cast<long>(output.size()));

    // It plays: its audio passes on as it comes, nothing is added in between.
    passTicks(*this, 50, [this] { systemAudio.deliver(7, buffer(0.25f, 960)); });
    EXPECT_EQ(output.size(), 2 * 48000 - headroom);
    EXPECT_EQ(output.back(), 8192);

    // A pause, then a switch of the source during which nothing arrives.
    passTicks(*this, 25);
    controller.reconfigure(microphone);
    passTicks(*this, 25);
    // 25 silent ticks, a switch, and 25 more silent ticks add exactly one second, so the timeline
    // carries on across the reconfigure.
    EXPECT_EQ(output.size(), 3 * 48000 - headroom);
    passTicks(*this, 50, [this] { engines.deliver(buffer(0.5f, 960, 1)); });
    EXPECT_EQ(output.size(), 4 * 48000 - headroom);
    EXPECT_EQ(output.back(), 16384);

    controller.stop();
    passTicks(*this, 50);
    EXPECT_EQ(output.size(), 4 * 48000 - headroom) << "nothing after the stop";
}

// A loaded machine holds the microphone's deliveries back for a while, then they come
// in a burst: the speech must reach the recogniser whole, with no silence put into it.
TEST_F(LiveAudioCaptureControllerTest, AMicrophoneThatFallsBehindIsLateNotSilent) {
    controller.start(microphone);
    passTicks(*this, 10, [this] { engines.deliver(buffer(0.5f, 960, 1)); });
    // 10 delivered ticks, 30 with nothing, then one burst of those 30 ticks' worth: the total of
    // 50 × 960 samples shows no silence was put in for the gap.
    passTicks(*this, 30);  // 600 ms without a delivery
    engines.deliver(buffer(0.5f, 30 * 960, 1));
    passTicks(*this, 10, [this] { engines.deliver(buffer(0.5f, 960, 1)); });
    EXPECT_EQ(output.size(), 50u * 960u);
    EXPECT_EQ(std::count(output.begin(), output.end(), 0), 0) << "silence was put into the speech";

    // Switched to an application that plays nothing: its gaps are silence again.
    controller.reconfigure(player);
    passTicks(*this, 25);
    EXPECT_GT(output.size(), 50u * 960u);
    controller.stop();
}

// The mixer's queue is held up for 500 ms while both sources go on delivering; then its
// ticks catch up. The timeline's tick runs first on that queue, and it must not take the
// mixer's lateness for a gap.
TEST_F(LiveAudioCaptureControllerTest, TheMixOfBothSourcesIsLateNotSilentAfterAStall) {
    // Equal chunks from both sources, so every mixed sample is the mix of 16384 and 8192.
    auto deliverBoth = [this](std::size_t frames) {
        engines.deliver(buffer(0.5f, frames, 1));
        systemAudio.deliver(7, buffer(0.25f, frames));
    };
    controller.start(both);
    passTicks(*this, 10, [&] { deliverBoth(960); });
    // The clock jumps 500 ms while the queue does nothing; 25 chunks, 500 ms at 960 each, arrive;
    // then 25 ticks run with no further clock movement.
    clock.advance(std::chrono::milliseconds(500));
    for (int chunk = 0; chunk < 25; ++chunk) deliverBoth(960);
    for (int tick = 0; tick < 25; ++tick) {
        mixerQueue.runAll();
        mixerQueue.fireRepeating();
    }
    passTicks(*this, 10, [&] { deliverBoth(960); });

    // 10 + 25 + 10 ticks of 960 samples make 43200; silence put in for the stall would make it
    // longer.
    EXPECT_EQ(output.size(), 45u * 960u) << "the stall added length";
    EXPECT_EQ(std::count(output.begin(), output.end(), 0), 0) << "silence was put into the speech";
    EXPECT_EQ(std::count(output.begin(), output.end(), PCM16LiveMixer::mix(16384, 8192)),
              static_cast<long>(output.size()));
    controller.stop();
}

TEST_F(LiveAudioCaptureControllerTest, BothSourcesAreMixedOnTheMixersTicks) {
    controller.start(both);
    engines.deliver(buffer(0.5f, 4096, 1));
    systemAudio.deliver(7, buffer(0.25f, 960));
    EXPECT_TRUE(output.empty()) << "mixed only on a tick";
    mixerQueue.runAll();
    mixerQueue.fireRepeating();
    // One tick yields 960 samples, 20 ms, though the microphone delivered 4096.
    ASSERT_EQ(output.size(), 960u);
    EXPECT_EQ(output.front(), PCM16LiveMixer::mix(16384, 8192));
    controller.stop();
    mixerQueue.fireRepeating();
    EXPECT_EQ(output.size(), 960u) << "the mixer stops with the controller";
}

TEST_F(LiveAudioCaptureControllerTest, StartingWhileRunningChangesNothing) {
    // A second start while running is ignored: the configuration and engine stay, and no tap
    // starts.
    controller.start(microphone);
    auto engine = engines.newestEngine();
    controller.start(player);
    EXPECT_EQ(controller.currentConfiguration(), microphone);
    EXPECT_EQ(engines.newestEngine(), engine);
    EXPECT_FALSE(systemAudioRuns());
}

TEST_F(LiveAudioCaptureControllerTest, AFailedStartStopsWhatAlreadyRanAndRethrows) {
    // The tap fails at its start step. The microphone, started first, must be stopped again and no
    // tap left open.
    systemAudio.behaviour.failingStep = "start";
    EXPECT_THROW(controller.start(both), SystemAudioTapError);
    EXPECT_FALSE(controller.isRunning());
    EXPECT_FALSE(microphoneRuns()) << "the microphone started first and was stopped";
    EXPECT_EQ(systemAudio.openTaps(), 0);
}

TEST_F(LiveAudioCaptureControllerTest, Reconfiguring) {
    struct Case {
        const char* label;
        std::optional<LiveAudioConfiguration> running;  // none: idle
        LiveAudioConfiguration target;
        bool microphoneRestartFails;
        const char* error;  // none: it works
        std::optional<LiveAudioConfiguration> after;
    };
    const Case cases[] = {
        {"idle: starts", std::nullopt, player, false, nullptr, player},
        {"idle: a failure propagates", std::nullopt, failingApplication, false,
         "Tandrel could not create system audio tap (audio server error 3).", std::nullopt},
        {"switches", microphone, player, false, nullptr, player},
        {"switches to both", allSystemAudio, both, false, nullptr, both},
        {"a new source that fails gives the old one back", microphone, failingApplication, false,
         "Tandrel could not create system audio tap (audio server error 3).", microphone},
        {"neither starts", microphone, failingApplication, true,
         "The audio source could not be changed (Tandrel could not create system audio tap (audio server error 3).), "
         "and the previous source could not be restored (The selected microphone could not be used (audio server "
         "error 1).).",
         std::nullopt},
    };
    // Each case resets: it stops, clears injected failures, starts the running configuration if
    // any, then arms the failures for the target.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        controller.stop();
        engines.behaviour.startFailure.reset();
        systemAudio.behaviour.failingStep.clear();
        if (test.running) controller.start(*test.running);
        // Only the failing application's tap creation fails. The microphone fails only where a
        // case asks, which makes the last case's restore of the old source fail too.
        if (test.target == failingApplication) systemAudio.behaviour.failingStep = "createTap";
        if (test.microphoneRestartFails) {
            engines.behaviour.startFailure = AudioCaptureFailure{AudioCaptureFailure::Kind::serverError, 1};
        }
        try {
            controller.reconfigure(test.target);
            EXPECT_EQ(test.error, nullptr) << "no error was thrown";
        } catch (const std::exception& error) {
            ASSERT_NE(test.error, nullptr) << error.what();
            EXPECT_EQ(std::string(error.what()), test.error);
            if (test.microphoneRestartFails) {
                // When both the change and the restore fail, the error is a LiveAudioCaptureError
                // whose message embeds both failures, and the controller ends idle.
                EXPECT_NE(dynamic_cast<const LiveAudioCaptureError*>(&error), nullptr);
            }
        }
        EXPECT_EQ(controller.currentConfiguration(), test.after);
        EXPECT_EQ(controller.isRunning(), test.after.has_value());
        // Derived from the expected configuration: the microphone runs unless the mode is
        // systemAudio, the tap unless it is microphone, and neither when idle.
        bool wantsMicrophone = test.after && test.after->mode != LiveAudioMode::systemAudio;
        bool wantsSystemAudio = test.after && test.after->mode != LiveAudioMode::microphone;
        EXPECT_EQ(microphoneRuns(), wantsMicrophone);
        EXPECT_EQ(systemAudioRuns(), wantsSystemAudio);
    }
}

TEST_F(LiveAudioCaptureControllerTest, ReconfiguringToAnEqualConfigurationTouchesNothing) {
    controller.start(player);
    systemAudio.clearJournal();
    controller.reconfigure(LiveAudioConfiguration{LiveAudioMode::systemAudio, "org.example.Player", "Player"});
    // An equal configuration leaves the tap's journal empty; the display name takes part in
    // equality, so changing only it touches the tap.
    EXPECT_TRUE(systemAudio.journal().empty());
    controller.reconfigure(LiveAudioConfiguration{LiveAudioMode::systemAudio, "org.example.Player", "Player 2"});
    EXPECT_FALSE(systemAudio.journal().empty()) << "a different display name is another configuration";
}

TEST_F(LiveAudioCaptureControllerTest, FailuresAfterTheStartReachOnErrorAndTheConfigurationStays) {
    controller.start(both);
    engines.fail(AudioCaptureFailure{AudioCaptureFailure::Kind::deviceUnavailable, 0});
    systemAudio.fail(11);
    // Failures after the start reach onError through the main queue, so they appear only once it
    // is drained, in the order they happened.
    mainQueue.runUntilIdle();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "The selected microphone is no longer available.");
    EXPECT_EQ(errors[1], "The sound server stopped.");
    EXPECT_EQ(controller.currentConfiguration(), both) << "the owner decides what to do";
    controller.stop();
}

}  // namespace
