/*
 * Exercises the tap that captures system audio, or one application's audio, as 16-bit PCM. It runs
 * against a harness whose fake audio server journals each setup step and can fail any step,
 * deliver buffers per stream, end streams or fail the capture. start either finishes setup or
 * throws SystemAudioTapError after undoing the steps already done. While running, buffers from the
 * tapped streams are converted, summed and passed to onPCM16Data, and failures after start reach
 * onError through the main queue. The fixture collects delivered samples and error texts for the
 * tests to compare.
 */
#include <gtest/gtest.h>

#include "LiveAudio/SystemAudioTap.h"
#include "LiveAudioHarness.h"

using namespace tandrel;
using namespace tandrel::testing;

namespace {

// Base classes are initialized before members, so tapPlatform() from the harness is usable in the
// tap member's initializer.
class SystemAudioTapTest : public ::testing::Test, public LiveAudioPlatformHarness {
protected:
    // Callbacks are wired before any test starts the tap, so no buffer or error can arrive
    // unhandled.
    SystemAudioTapTest() {
        tap.onPCM16Data = [this](std::span<const std::byte> bytes) {
            auto samples = samplesOf(bytes);
            delivered.insert(delivered.end(), samples.begin(), samples.end());
        };
        tap.onError = [this](const Error& error) { errors.push_back(error.what()); };
    }

    SystemAudioTap tap{tapPlatform()};
    std::vector<std::int16_t> delivered;
    std::vector<std::string> errors;
};

TEST_F(SystemAudioTapTest, AFailingStepIsNamedAndUndoesEverythingBeforeIt) {
    struct Case {
        const char* step;
        const char* operation;
        std::vector<std::string> journal;
    };
    // This is the teardown after a failure past tap creation: stop, then destroy the input, then
    // destroy the tap, in reverse order of setup.
    const std::vector<std::string> undo{"stop", "destroyInput", "destroyTap"};
    auto upTo = [&](std::vector<std::string> steps) {
        steps.insert(steps.end(), undo.begin(), undo.end());
        return steps;
    };
    // Each case fails one step. The journal shows the steps attempted up to that step and then the
    // undo steps the tap runs. A makeDevice failure leaves nothing to undo, and a createTap
    // failure only destroys the tap.
    const Case cases[] = {
        {"makeDevice", "create system audio tap", {"makeDevice"}},
        {"createTap", "create system audio tap", {"makeDevice", "createTap", "destroyTap"}},
        {"readTapIdentifier", "read system audio tap identifier",
         upTo({"makeDevice", "createTap", "readTapIdentifier"})},
        {"createInput", "create system audio input",
         upTo({"makeDevice", "createTap", "readTapIdentifier", "createInput"})},
        {"readFormat", "read system audio format",
         upTo({"makeDevice", "createTap", "readTapIdentifier", "createInput", "readFormat"})},
        {"createCallback", "create system audio callback",
         upTo({"makeDevice", "createTap", "readTapIdentifier", "createInput", "readFormat", "createCallback"})},
        {"start", "start system audio capture",
         upTo(
             {"makeDevice", "createTap", "readTapIdentifier", "createInput", "readFormat", "createCallback", "start"})},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.step);
        systemAudio.clearJournal();
        systemAudio.behaviour.failingStep = test.step;
        try {
            tap.start(std::nullopt);
            ADD_FAILURE() << "started";
        } catch (const SystemAudioTapError& error) {
            EXPECT_EQ(error.kind(), SystemAudioTapError::Kind::coreAudio);
            EXPECT_EQ(error.operation(), test.operation);
            // The failed step's status is expected to be 3, and it must appear both in the thrown
            // message and in the log line.
            EXPECT_EQ(error.status(), 3);
            EXPECT_EQ(std::string(error.what()),
                      std::string("Tandrel could not ") + test.operation + " (audio server error 3).");
        }
        EXPECT_EQ(systemAudio.journal(), test.journal);
        EXPECT_FALSE(tap.isRunning());
        EXPECT_EQ(systemAudio.openTaps(), 0);
        EXPECT_EQ(systemAudio.liveDevices(), 0);
        EXPECT_TRUE(logs.contains(std::string("Could not ") + test.operation + ": audio server error 3"));
    }
    // Clearing the failing step shows that every rollback left the tap able to start again.
    systemAudio.behaviour.failingStep.clear();
    tap.start(std::nullopt);
    EXPECT_TRUE(tap.isRunning()) << "a later start works";
}

TEST_F(SystemAudioTapTest, AnUnsupportedFormatIsRolledBackToo) {
    // Converter creation fails, so start throws the unsupported-format kind and must still release
    // the tap.
    converters.makeFails = true;
    try {
        tap.start(std::nullopt);
        ADD_FAILURE() << "started";
    } catch (const SystemAudioTapError& error) {
        EXPECT_EQ(error.kind(), SystemAudioTapError::Kind::unsupportedAudioFormat);
        EXPECT_STREQ(error.what(), "The system audio stream uses an unsupported format.");
    }
    EXPECT_EQ(systemAudio.openTaps(), 0);
}

TEST_F(SystemAudioTapTest, AnApplicationBetweenTwoSoundsIsCapturedFromItsNextStream) {
    // No stream of this application exists yet, but start still succeeds with an empty process
    // list and process restore turned on.
    tap.start("org.example.Silent");
    EXPECT_TRUE(tap.isRunning()) << "no stream open is no failure";
    auto description = systemAudio.lastDescription();
    EXPECT_TRUE(description.processObjectIDs.empty());
    EXPECT_EQ(description.applicationIdentity, "org.example.Silent");
    EXPECT_TRUE(description.processRestoreEnabled) << "its next stream is picked up";
}

TEST_F(SystemAudioTapTest, OneApplicationIsTappedByItsStreamsAndTheirNewOnes) {
    // Stream 11 is not playing, yet it is tapped alongside the harness's stream 7 for the same
    // application.
    streams.streams->push_back(playbackStream(11, "org.example.Player", "Player", false));
    tap.start("org.example.Player");
    auto description = systemAudio.lastDescription();
    EXPECT_FALSE(description.allSystemAudio);
    EXPECT_EQ(description.processObjectIDs, (std::vector<std::uint32_t>{7, 11}));
    EXPECT_EQ(description.applicationIdentity, "org.example.Player");
    EXPECT_TRUE(description.processRestoreEnabled);
    EXPECT_EQ(description.name, "Tandrel Live Transcript");

    // Starting while already running keeps the first description, so a stop is needed before a new
    // source takes effect.
    tap.start("org.example.Radio");
    EXPECT_EQ(systemAudio.lastDescription().processObjectIDs, (std::vector<std::uint32_t>{7, 11}))
        << "a second start changes nothing";
    tap.stop();
    // No application means all system audio, with no process list.
    tap.start(std::nullopt);
    EXPECT_TRUE(systemAudio.lastDescription().allSystemAudio);
    EXPECT_TRUE(systemAudio.lastDescription().processObjectIDs.empty());
}

TEST_F(SystemAudioTapTest, StreamsAreConvertedSummedAndNothingArrivesAfterStop) {
    tap.start("org.example.Player");
    // A float buffer of 0.25 becomes 480 samples of 8192, which is 0.25 × 32768. deliver returns
    // true here and false after stop.
    ASSERT_TRUE(systemAudio.deliver(7, buffer(0.25f)));
    EXPECT_EQ(delivered, std::vector<std::int16_t>(480, 8192)) << "one stream passes through";
    delivered.clear();
    // With two streams tapped, output waits until each stream has a buffer, then each sample is
    // 8192 + 16384 = 24576.
    systemAudio.deliver(11, buffer(0.5f));
    EXPECT_TRUE(delivered.empty()) << "waits for the other stream";
    systemAudio.deliver(7, buffer(0.25f));
    EXPECT_EQ(delivered, std::vector<std::int16_t>(480, 8192 + 16384));
    delivered.clear();
    systemAudio.deliver(11, buffer(0.5f));
    // Ending stream 7 lets stream 11's pending buffer out alone, where 0.5 gives 16384.
    systemAudio.endStream(7);
    EXPECT_EQ(delivered, std::vector<std::int16_t>(480, 16384)) << "an ended stream holds nothing back";
    EXPECT_TRUE(errors.empty()) << "an application ending a stream is no error";

    tap.stop();
    delivered.clear();
    EXPECT_FALSE(systemAudio.deliver(11, buffer(0.5f)));
    EXPECT_TRUE(delivered.empty());
}

TEST_F(SystemAudioTapTest, ACaptureThatEndsByItselfIsReportedOnTheMainThreadOnce) {
    tap.start(std::nullopt);
    // A failure on the capture side is only queued. The error is raised when the main queue runs,
    // and by then the tap has been stopped and closed.
    systemAudio.fail(11);
    EXPECT_TRUE(errors.empty()) << "not before the main queue runs";
    mainQueue.runUntilIdle();
    EXPECT_EQ(errors, std::vector<std::string>{"The sound server stopped."}) << "in words, not a number";
    EXPECT_FALSE(tap.isRunning());
    EXPECT_EQ(systemAudio.openTaps(), 0);
    // A second failure after the tap has stopped reports nothing more.
    systemAudio.fail(11);
    mainQueue.runUntilIdle();
    EXPECT_EQ(errors.size(), 1u);
}

TEST_F(SystemAudioTapTest, AFailureOfAnEarlierCaptureIsIgnored) {
    tap.start(std::nullopt);
    // The failure queued from the first capture runs after a new start, and it must neither stop
    // nor report against the new capture.
    systemAudio.fail(11);
    tap.stop();
    tap.start(std::nullopt);
    mainQueue.runUntilIdle();
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(tap.isRunning());
}

}  // namespace
