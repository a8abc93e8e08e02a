/*
 * Tests LiveAudioFileRecorder, which takes PCM16 bytes, writes them in blocks through an
 * encoded-audio-files service on a serial queue, and reports a finish on the main queue. The
 * fixture runs both queues by hand: appended bytes reach the file only after queue.runAll(), and a
 * finish's completion runs only once the main queue is run. That lets each test choose exactly
 * when writing and completion happen. Write failures go to onError, while a finish hands back the
 * file path together with any error from completing it. The last tests cover finishAndWait, the
 * bounded wait used when quitting.
 */
#include <gtest/gtest.h>

#include "LiveAudio/LiveAudioFileRecorder.h"
#include "Runtime/ThreadSerialQueue.h"
#include "doubles/LiveAudio/FakeEncodedAudioFiles.h"
#include "doubles/Runtime/ManualMainQueue.h"
#include "doubles/Runtime/ManualSerialQueue.h"
#include "doubles/Runtime/VirtualClock.h"

using namespace tandrel;
using namespace tandrel::testing;

namespace {

class LiveAudioFileRecorderTest : public ::testing::Test {
protected:
    LiveAudioFileRecorderTest() {
        recorder.onError = [this](const Error& error) { errors.push_back(error.what()); };
    }

    struct Finished {
        std::optional<std::filesystem::path> file;
        std::optional<std::string> error;
    };

    // The write queue runs first because the recorder finishes the file there before posting the
    // completion to the main queue. The helper returns nullopt if the completion never ran.
    std::optional<Finished> finish() {
        std::optional<Finished> finished;
        recorder.finish(
            [&](std::optional<std::filesystem::path> file, std::optional<LiveAudioFileRecorderError> error) {
                finished = Finished{file, error ? std::optional<std::string>(error->what()) : std::nullopt};
            });
        queue.runAll();
        mainQueue.runUntilIdle();
        return finished;
    }

    // Every byte is 1, so count bytes make count / 2 samples.
    static std::vector<std::byte> bytes(std::size_t count) { return std::vector<std::byte>(count, std::byte{1}); }

    VirtualClock clock;
    ManualMainQueue mainQueue{clock};
    ManualSerialQueue queue;
    FakeEncodedAudioFiles files;
    // The recorder is declared after the queues and files it is built from, so it is constructed
    // after them and destroyed before them.
    LiveAudioFileRecorder recorder{{mainQueue, queue, files}};
    std::vector<std::string> errors;
};

TEST_F(LiveAudioFileRecorderTest, WritesBlocksOfAHundredMillisecondsAndTheRestAtFinish) {
    recorder.start();
    ASSERT_EQ(files.createdPaths().size(), 1u);
    auto path = files.createdPaths()[0];
    auto name = path.filename().string();
    EXPECT_EQ(name.rfind("Tandrel Live Recording ", 0), 0u);
    // The file name is the prefix, then 36 characters, then the 4-character ".m4a".
    EXPECT_EQ(name.size(), std::string("Tandrel Live Recording ").size() + 36 + 4);
    EXPECT_EQ(path.extension(), ".m4a");
    EXPECT_EQ(files.record(path).settings.bitRate, 96000);

    // Seven appends of 2000 bytes each. After the fifth append, 10000 bytes have passed the
    // 9600-byte threshold, so all 5000 buffered samples go out as one write. The last 4000 bytes
    // (2000 samples) stay below the threshold until finish writes them.
    for (int i = 0; i < 7; ++i) recorder.appendPCM16(bytes(2000));
    // An empty append changes nothing.
    recorder.appendPCM16({});
    queue.runAll();
    EXPECT_EQ(files.record(path).writeSizes, (std::vector<std::size_t>{5000})) << "one block once 9600 bytes wait";
    recorder.start();
    EXPECT_EQ(files.createdPaths().size(), 1u) << "a start while recording keeps the file";

    auto finished = finish();
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->file, path);
    EXPECT_FALSE(finished->error);
    EXPECT_EQ(files.record(path).writeSizes, (std::vector<std::size_t>{5000, 2000}));
    EXPECT_TRUE(files.record(path).finished);

    // After the finish, appends are ignored: the file still holds 5000 + 2000 = 7000 samples.
    recorder.appendPCM16(bytes(100));
    queue.runAll();
    EXPECT_EQ(files.record(path).samples.size(), 7000u) << "audio after finish is ignored";
}

TEST_F(LiveAudioFileRecorderTest, AShortRecordingIsStillWritten) {
    recorder.start();
    // 4800 bytes are 2400 samples, below the block threshold, so only the finish writes them.
    recorder.appendPCM16(bytes(4800));
    auto finished = finish();
    ASSERT_TRUE(finished && finished->file);
    EXPECT_EQ(files.record(*finished->file).samples.size(), 2400u);
}

TEST_F(LiveAudioFileRecorderTest, ASampleSplitAcrossAppendsStaysWhole) {
    recorder.start();
    // 9601 bytes hold 4800 whole samples plus a trailing low byte 0x34. The next append supplies
    // the high byte 0x12, and the recorder has to carry the odd byte over so the result is 4801
    // little-endian samples of 0x1234.
    std::vector<std::byte> odd(9601);
    for (std::size_t i = 0; i < odd.size(); ++i) odd[i] = static_cast<std::byte>(i % 2 == 0 ? 0x34 : 0x12);
    recorder.appendPCM16(odd);  // ends with the low byte of a sample
    recorder.appendPCM16(std::vector<std::byte>{std::byte{0x12}});
    auto finished = finish();
    ASSERT_TRUE(finished && finished->file);
    auto samples = files.record(*finished->file).samples;
    EXPECT_EQ(samples, std::vector<std::int16_t>(4801, 0x1234));
}

TEST_F(LiveAudioFileRecorderTest, FinishingWhenNotRecordingGivesNothingOnTheMainQueue) {
    std::optional<bool> gotFile;
    // With nothing recording, the completion is still deferred to the main queue and gets neither
    // a file nor an error.
    recorder.finish([&](auto file, auto error) { gotFile = file.has_value() || error.has_value(); });
    EXPECT_FALSE(gotFile) << "not inline";
    mainQueue.runUntilIdle();
    EXPECT_EQ(gotFile, false);
}

TEST_F(LiveAudioFileRecorderTest, OneWriteErrorPerRecordingAndAFailedFinishIsAnError) {
    recorder.start();
    files.writesFail = true;
    // Three failing writes produce only one onError report for this recording.
    for (int i = 0; i < 3; ++i) recorder.appendPCM16(bytes(9600));
    queue.runAll();
    EXPECT_EQ(errors, std::vector<std::string>{"Could not write the audio recording: No space left on device"});

    files.finishFails = true;
    auto finished = finish();
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->error, "Could not write the audio recording: No space left on device");
    EXPECT_TRUE(finished->file.has_value()) << "what was written is handed over with the error";
    // The failed finish reports its error through the completion, not through onError, so the
    // count stays at one.
    EXPECT_EQ(errors.size(), 1u);

    files.finishFails = false;
    recorder.start();
    recorder.appendPCM16(bytes(9600));
    queue.runAll();
    EXPECT_EQ(errors.size(), 2u) << "the next recording reports its first failure again";
    // Writes are allowed to succeed again so the closing finish leaves the file completed.
    files.writesFail = false;
    finish();
}

TEST_F(LiveAudioFileRecorderTest, AFileThatCannotBeCreatedIsCouldNotStart) {
    files.createFails = true;
    try {
        // A file that cannot be created makes start throw couldNotStart and leaves the recorder
        // not recording.
        recorder.start();
        FAIL() << "started";
    } catch (const LiveAudioFileRecorderError& error) {
        EXPECT_EQ(error.kind(), LiveAudioFileRecorderError::Kind::couldNotStart);
        EXPECT_STREQ(error.what(), "Could not start the audio recording: Permission denied");
    }
    EXPECT_FALSE(recorder.isRecording());
}

}  // namespace

namespace {

// Quitting: the wait for the writer is bounded, and a recording that is not complete
// by then is left to the queue.
TEST_F(LiveAudioFileRecorderTest, FinishingForQuittingWaitsAtMostItsBound) {
    EXPECT_FALSE(recorder.finishAndWait(milliseconds(10)).has_value()) << "nothing records";

    recorder.start();
    recorder.appendPCM16(bytes(9600));
    // The manual queue does not run during the wait, so the 10 ms bound expires and nullopt comes
    // back. The recorder has nonetheless stopped recording, and the later runAll still writes and
    // finishes the file.
    EXPECT_FALSE(recorder.finishAndWait(milliseconds(10)).has_value()) << "the queue did not run in time";
    EXPECT_FALSE(recorder.isRecording());
    queue.runAll();
    EXPECT_TRUE(files.record(files.createdPaths().back()).finished) << "the queue still completes it";
}

// Quitting while a finish is under way takes it over: the file comes with the error
// of completing it, as the finish's own completion would have said.
TEST(LiveAudioFileRecorderTakeOverTest, TakingOverAFinishKeepsItsOutcome) {
    struct Case {
        const char* label;
        bool finishFails;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {"completed", false, std::nullopt},
        {"could not be completed", true, "Could not write the audio recording: No space left on device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        VirtualClock clock;
        ManualMainQueue mainQueue{clock};
        // A real thread-backed queue is used here, so the writing and finishing run while
        // finishAndWait blocks. Each case expects the outcome that finish's completion would
        // otherwise report: the path, plus the error only when completing fails.
        ThreadSerialQueue queue{"com.orvanta.Tandrel.live-audio-file-recorder"};
        FakeEncodedAudioFiles files;
        files.finishFails = c.finishFails;
        LiveAudioFileRecorder recorder{{.mainQueue = mainQueue, .queue = queue, .files = files}};
        recorder.start();
        recorder.appendPCM16(std::vector<std::byte>(4800, std::byte{1}));
        bool completionRan = false;
        recorder.finish([&](auto, auto) { completionRan = true; });
        // Ten seconds is a generous bound for a real thread to write 2400 samples and finish.
        auto finished = recorder.finishAndWait(seconds(10));
        ASSERT_TRUE(finished);
        EXPECT_EQ(finished->file, files.createdPaths().back());
        EXPECT_EQ(finished->error ? std::optional<std::string>(finished->error->what()) : std::nullopt, c.error);
        EXPECT_FALSE(completionRan);
    }
}

}  // namespace
