/*
 * Tests the saver that moves a finished live recording out of its temporary file. It can do this
 * through a save dialog, into a kept directory when nobody can choose a place, or at start-up for
 * recordings an earlier run left behind. The fixture fixes the wall clock at recordedAt, seeds the
 * temporary file in the fake file map, and builds the saver over a fake save panel. Each test then
 * answers the panel itself and inspects the file map, the model's error line and the captured log.
 */
#include <gtest/gtest.h>

#include "Live/LiveRecordingSaver.h"
#include "doubles/Audio/InMemoryTemporaryFiles.h"
#include "doubles/Insertion/FakePasteboard.h"
#include "doubles/Live/FakeRecordingFiles.h"
#include "doubles/Logging/ScopedLogCapture.h"
#include "doubles/Runtime/VirtualClock.h"

using namespace tandrel;
using namespace tandrel::testing;

namespace {

// 2025-03-07 14:05:09 UTC
const WallTime recordedAt{std::chrono::seconds(1741356309)};

struct SaverFixture : ::testing::Test {
    SaverFixture() {
        // The saver reads this same clock with timeZone "UTC", which makes the dated names in the
        // expectations deterministic.
        clock.setWall(recordedAt);
        files.files[temporary] = "audio";
    }

    ScopedLogCapture capture;
    VirtualClock clock;
    FakePasteboard pasteboard;
    LiveTranscriptModel model{pasteboard};
    FakeRecordingSavePanel panel;
    FakeRecordingFiles files;
    InMemoryTemporaryFiles temporaryFiles;
    // The saver is held in a unique_ptr so that tests can destroy it while a dialog is still open
    // and then check what a late answer does.
    std::unique_ptr<LiveRecordingSaver> saver =
        std::make_unique<LiveRecordingSaver>(model, LiveRecordingSaver::Services{
                                                        .savePanel = panel,
                                                        .files = files,
                                                        .recordingFolders = {&temporaryFiles},
                                                        .clock = clock,
                                                        .timeZone = "UTC",
                                                    });
    // Although it is declared after saver, the constructor body that seeds it runs only once every
    // member is initialised, so the seeded key is the final path.
    std::filesystem::path temporary = "/private-tmp/Tandrel Live Recording 1B4E28BA.m4a";
};

TEST_F(SaverFixture, TheDialogOffersTheDatedNameAndTheChosenPlaceGetsTheFile) {
    // The second argument is expected back as attachToLiveWindow in the recorded request.
    saver->presentSavePanel(temporary, true);
    ASSERT_EQ(panel.requests.size(), 1u);
    const auto& request = panel.requests[0];
    EXPECT_EQ(request.title, "Save Live Audio Recording");
    EXPECT_EQ(request.prompt, "Save Recording");
    // The name is formatted from recordedAt in UTC, with dots rather than colons in the time part.
    EXPECT_EQ(request.suggestedName, "Tandrel Recording 2025-03-07 14.05.09.m4a");
    EXPECT_EQ(request.filter, "*.m4a");
    EXPECT_TRUE(request.attachToLiveWindow);

    // A file already at the chosen place is expected to be overwritten with the recording's
    // content, and the temporary file to be gone afterwards.
    files.files["/home/tester/Music/Meeting.m4a"] = "older";
    panel.answer("/home/tester/Music/Meeting.m4a");
    EXPECT_EQ(files.files["/home/tester/Music/Meeting.m4a"], "audio");
    EXPECT_FALSE(files.exists(temporary));
    EXPECT_EQ(model.errorMessage.get(), std::nullopt);
    EXPECT_TRUE(capture.contains("Saved live audio recording"));
}

TEST_F(SaverFixture, CancelDeletesAndAFailedMoveKeepsTheFileAndSaysWhere) {
    saver->presentSavePanel(temporary, false);
    EXPECT_FALSE(panel.requests[0].attachToLiveWindow);
    // A nullopt answer stands for Cancel: the temporary file is deleted, not kept.
    panel.answer(std::nullopt);
    EXPECT_FALSE(files.exists(temporary));

    // The file is seeded again because the cancel above removed it.
    files.files[temporary] = "audio";
    files.moveFailure =
        "\u201CTandrel Live Recording 1B4E28BA.m4a\u201D could not be moved to \u201C/media\u201D: "
        "Permission denied";
    saver->presentSavePanel(temporary, true);
    panel.answer("/media/Meeting.m4a");
    EXPECT_TRUE(files.exists(temporary));
    // The message wraps the move failure and ends with the temporary path, so the user can still
    // find the audio.
    EXPECT_EQ(model.errorMessage.get(),
              "Could not save the recording: \u201CTandrel Live Recording 1B4E28BA.m4a\u201D could not be moved to "
              "\u201C/media\u201D: Permission denied. The temporary file remains at "
              "/private-tmp/Tandrel Live Recording 1B4E28BA.m4a.");

    // Answered after the saver is gone: the file is still moved, nothing is shown.
    files.moveFailure.reset();
    model.errorMessage = std::nullopt;
    saver->presentSavePanel(temporary, true);
    saver.reset();
    panel.answer("/home/tester/Late.m4a");
    EXPECT_TRUE(files.exists("/home/tester/Late.m4a"));
}

TEST_F(SaverFixture, RecordingsNobodyCouldSaveAreKeptUnderFreeDatedNames) {
    // keep returns the destination path, or nullopt when no persistent place took the file.
    auto kept = saver->keep(temporary, recordedAt);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, files.keptDirectory / "Tandrel Recording 2025-03-07 14.05.09.m4a");

    files.files[temporary] = "again";
    // A name that is already taken in the kept directory gets a space and a counter; the counter
    // starts at 2.
    EXPECT_EQ(saver->keep(temporary, recordedAt), files.keptDirectory / "Tandrel Recording 2025-03-07 14.05.09 2.m4a");
    EXPECT_TRUE(capture.contains("Kept the live audio recording at"));

    files.files[temporary] = "third";
    // When the first kept directory fails, the same dated name is used in the fallback directory,
    // where it is still free.
    files.keptDirectoryFailure = "read-only file system";
    EXPECT_EQ(saver->keep(temporary, recordedAt),
              files.fallbackKeptDirectory / "Tandrel Recording 2025-03-07 14.05.09.m4a")
        << "a second persistent place is tried";

    files.files[temporary] = "fourth";
    files.fallbackKeptDirectoryFailure = "no space left on device";
    // When both directories fail, the result is nullopt and the temporary file stays in place.
    EXPECT_EQ(saver->keep(temporary, recordedAt), std::nullopt);
    EXPECT_TRUE(files.exists(temporary));  // picked up at the next start
}

TEST_F(SaverFixture, ADialogClosedByQuittingKeepsTheRecordingUnderTheNameItOffered) {
    saver->presentSavePanel(temporary, true);
    // The kept name is expected to come from when the dialog opened; taking it from when the
    // dialog closed would move the seconds field by 30.
    clock.advance(std::chrono::seconds(30));  // the dialog stood open
    panel.closeByQuitting();
    EXPECT_FALSE(files.exists(temporary));
    EXPECT_EQ(files.files[files.keptDirectory / "Tandrel Recording 2025-03-07 14.05.09.m4a"], "audio");

    // Without the saver the file stays where the next start picks it up.
    files.files[temporary] = "audio";
    saver->presentSavePanel(temporary, true);
    saver.reset();
    // Closing the dialog after the saver is gone leaves the temporary file where it was.
    panel.closeByQuitting();
    EXPECT_TRUE(files.exists(temporary));
}

TEST_F(SaverFixture, LeftOverLiveRecordingsAreKeptAtTheNextStartFromEveryFolderTheyAreWrittenTo) {
    InMemoryTemporaryFiles inProgress;
    inProgress.location = "/home/tester/.local/share/Tandrel/Recordings/.in-progress";
    // This saver scans two recording folders. The test expects the dictation .wav and the
    // same-prefixed .txt to stay, so both the name and the .m4a extension matter for a file to
    // count as a leftover.
    LiveRecordingSaver saver(model, {.savePanel = panel,
                                     .files = files,
                                     .recordingFolders = {&inProgress, &temporaryFiles},
                                     .clock = clock,
                                     .timeZone = "UTC"});
    const std::filesystem::path crashed = inProgress.location / "Tandrel Live Recording 3C5D.m4a";
    files.files[crashed] = "audio of a crashed run";
    // Leftovers are named from their modification time, not from recordedAt. Times 48 and 24 hours
    // back give names two days and one day before the fixture's instant, and the expected vector
    // lists the older first.
    files.modified[crashed] = recordedAt - std::chrono::hours(48);
    files.modified[temporary] = recordedAt - std::chrono::hours(24);
    files.files["/private-tmp/recording_1.wav"] = "dictation chunk";
    files.files["/private-tmp/Tandrel Live Recording 2.txt"] = "not audio";
    auto leftovers = saver.keepLeftoverRecordings();
    EXPECT_EQ(leftovers.kept,
              (std::vector<std::filesystem::path>{files.keptDirectory / "Tandrel Recording 2025-03-05 14.05.09.m4a",
                                                  files.keptDirectory / "Tandrel Recording 2025-03-06 14.05.09.m4a"}));
    EXPECT_TRUE(leftovers.notKept.empty());
    EXPECT_FALSE(files.exists(temporary));
    EXPECT_TRUE(files.exists("/private-tmp/recording_1.wav"));
    EXPECT_TRUE(files.exists("/private-tmp/Tandrel Live Recording 2.txt"));

    // Neither persistent place takes it: where it remains, and why.
    files.files[crashed] = "audio";
    // With the fake's moves failing, both kept directories refuse, so the file lands in notKept
    // with the failure text and stays where it was.
    files.moveFailure = "Read-only file system";
    leftovers = saver.keepLeftoverRecordings();
    ASSERT_EQ(leftovers.notKept.size(), 1u);
    EXPECT_EQ(leftovers.notKept[0].file, crashed);
    EXPECT_EQ(leftovers.notKept[0].reason, "Read-only file system");
    EXPECT_TRUE(files.exists(crashed));
}

}  // namespace
