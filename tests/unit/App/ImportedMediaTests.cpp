/*
 * Checks what happens to media files that are dropped on the menu bar or handed over at launch. It
 * covers which files are accepted in which app state, how `FileHandOver` refuses and defers, how
 * `ImportedMediaTranscription` limits, queues and cancels its work, and how
 * `TranscriptWindowRegistry` opens, places and closes one window per file. `DropFixture` runs the
 * real dictation path with `DroppedFilesHarness` hooked into the menu bar. `ImportFixture` swaps
 * the transcriber for a lookup of scripted answers by file name, and `RegistryFixture` builds real
 * controllers over fake windows. Window activity is checked as report strings such as "progress
 * <url> -> w1", "text w1 <words>" and "failure w1 <message>".
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>

#include "App/FileHandOver.h"
#include "App/ImportedMediaTranscription.h"
#include "App/TranscriptWindowRegistry.h"
#include "DictationHarness.h"
#include "DroppedFilesHarness.h"
#include "Transcription/ImportedMediaSupport.h"
#include "Transcription/TranscriptionError.h"
#include "UI/TranscriptWindowPlacement.h"
#include "doubles/App/FakeApplicationActivation.h"
#include "doubles/App/RecordingTranscriptWindowHost.h"
#include "doubles/Transcription/FakeMediaTypeDetection.h"
#include "doubles/UI/FakeTranscriptWindow.h"

using namespace tandrel;
using namespace tandrel::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// A playlist is refused even though its first string names an audio type, so acceptance looks
// beyond that first string.
const MediaType wav{"audio/x-wav", {"audio/x-wav"}};
const MediaType mp4{"video/mp4", {"video/mp4"}};
const MediaType plainText{"text/plain", {}};
const MediaType playlist{"audio/x-mpegurl", {"text/plain"}};

// --- drop acceptance and the drop handler ----------------------------------------

struct DropFixture : ::testing::Test, DictationHarness {
    DropFixture() {
        // Types are found by extension here; a test that also sets `byPath` covers files with no
        // extension. `launch()` sets up the menu bar and starts the hotkey manager, as the
        // delegate would.
        mediaTypes.byExtension = {{".wav", wav}, {".mp4", mp4}, {".txt", plainText}, {".m3u", playlist}};
        launch();
    }
    // The started transcriptions end while the window host still exists.
    ~DropFixture() override { finish(); }

    // Each state as the side that has it reports it, the other side idle.
    void setState(const AppState& state) {
        // A live state is reported by the live source, and any other state by dictation, with the
        // other source idle. The merged status therefore equals `state` after one main-queue turn,
        // which the assertion confirms.
        const bool live = state.kind == AppState::Kind::liveTranscribing;
        menuBar.updateState(StatusSource::live, live ? state : AppState::idle());
        menuBar.updateState(StatusSource::dictation, live ? AppState::idle() : state);
        mainQueue.runUntilIdle();
        ASSERT_EQ(menuBar.state.get(), state);
    }

    // Built after the harness base, so the handler it installs on `menuBar` refers to a
    // constructed menu bar. Its destructor removes the handler again.
    DroppedFilesHarness dropped{mainQueue, taskRunner, menuBar};
    RecordingTranscriptWindowHost& windows = dropped.windows;
};

TEST_F(DropFixture, AcceptsOnlyAudioAndVideoFilesWhileNeitherADictationNorLiveTranscriptionRuns) {
    struct Case {
        const char* name;
        AppState state;
        std::vector<std::string> urls;
        bool accepted;
    };
    // Transcribing and error states accept drops; only recording and live transcription refuse
    // them. One unsupported file refuses the whole list. A web link is refused even with a `.wav`
    // name.
    const Case cases[] = {
        {"one audio file while idle", AppState::idle(), {"file:///m/a.wav"}, true},
        {"audio and video", AppState::idle(), {"file:///m/a.wav", "file:///m/b.mp4"}, true},
        {"while a dictation's last words are processed", AppState::transcribing(), {"file:///m/a.wav"}, true},
        {"while an error is shown", AppState::error("x"), {"file:///m/a.wav"}, true},
        {"while a dictation records", AppState::recording(), {"file:///m/a.wav"}, false},
        {"while live transcription runs", AppState::liveTranscribing(), {"file:///m/a.wav"}, false},
        {"a drag with no files", AppState::idle(), {}, false},
        {"a text file", AppState::idle(), {"file:///m/notes.txt"}, false},
        {"a playlist", AppState::idle(), {"file:///m/list.m3u"}, false},
        {"supported and unsupported", AppState::idle(), {"file:///m/a.wav", "file:///m/notes.txt"}, false},
        {"a web link", AppState::idle(), {"https://example.com/a.wav"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setState(c.state);
        EXPECT_EQ(menuBar.canAcceptDroppedFiles(c.urls), c.accepted);
        // The static rule depends on the state's kind alone, so it must agree with the instance
        // answer for every case.
        EXPECT_EQ(MenuBarController::stateAcceptsDrops(c.state),
                  c.state.kind != AppState::Kind::recording && c.state.kind != AppState::Kind::liveTranscribing);
    }
}

TEST_F(DropFixture, EachDroppedFileOpensItsOwnWindowInOrderAndLeavesTheStatusAlone) {
    // A dictation's transcription is running, yet drops are taken. Clearing `statuses` shows that
    // the drop publishes no status of its own.
    setState(AppState::transcribing());
    statuses.clear();
    menuBar.handleDroppedFiles({"file:///m/one.wav", "file:///m/two%20words.mp4", "file:///m/three.wav"});
    EXPECT_THAT(windows.reports, IsEmpty()) << "the files are handed to the coordinator on the next turn";
    mainQueue.runUntilIdle();
    // Windows are numbered in drop order. The URL is reported exactly as dropped, with `%20` still
    // encoded.
    EXPECT_THAT(windows.reports,
                ElementsAre("progress file:///m/one.wav -> w1", "progress file:///m/two%20words.mp4 -> w2",
                            "progress file:///m/three.wav -> w3"));
    EXPECT_THAT(statuses, IsEmpty());
}

TEST_F(DropFixture, AListHoldingAnUnsupportedFileShowsTheErrorAndTranscribesNone) {
    // One text file in the list refuses every file in it, so no window opens and the status shows
    // the error.
    menuBar.handleDroppedFiles({"file:///m/a.wav", "file:///m/notes.txt"});
    mainQueue.runUntilIdle();
    EXPECT_THAT(windows.reports, IsEmpty());
    EXPECT_EQ(menuBar.state.get(), AppState::error("Unsupported file type. Drop an audio or video file."));

    statuses.clear();
    // An empty drop opens nothing and publishes no status, not even a change away from the error.
    menuBar.handleDroppedFiles({});
    mainQueue.runUntilIdle();
    EXPECT_THAT(windows.reports, IsEmpty());
    EXPECT_THAT(statuses, IsEmpty());
}

// Files named by a launch follow the drop zone's rules, asked of the rule the
// coordinators keep, which is current at once where the status follows a turn later. A
// refusal says why, for the launch to tell its user; what only a file's content can
// tell is read after the answer, on the task runner, as a drop would find it.
TEST_F(DropFixture, HandedOverFilesFollowTheDropRulesAndARefusalSaysWhy) {
    // These two paths have no extension, so their type can only come from their content.
    mediaTypes.byPath = {{"/m/recording", wav}, {"/m/notes", plainText}};
    FileHandOver handOver({.mainQueue = mainQueue,
                           .taskRunner = taskRunner,
                           .busyRule = busyRule,
                           .mediaSupport = importedMedia,
                           .menuBarController = menuBar});
    const std::string unsupported = "Unsupported file type. Drop an audio or video file.";
    struct Case {
        const char* name;
        std::vector<std::string> paths;
        bool liveRuns;
        std::optional<std::string> refusal;
        std::vector<std::string> windowsOpened;  // the URLs, in order
        AppState status;                         // once the work is done
    };
    // The live case is refused even though the menu bar still shows idle, because the refusal asks
    // the busy rule directly. "text by its content" is not refused: its error only appears after
    // the task runner reads the file. With no files, nothing is refused even while live
    // transcription runs.
    const Case cases[] = {
        {"audio while idle",
         {"/m/a.wav", "/m/b.mp4"},
         false,
         std::nullopt,
         {"file:///m/a.wav", "file:///m/b.mp4"},
         AppState::idle()},
        {"live transcription started, its status not shown yet",
         {"/m/a.wav"},
         true,
         "Files are not transcribed while live transcription runs.",
         {},
         AppState::idle()},
        {"a text file by its name", {"/m/a.wav", "/m/notes.txt"}, false, unsupported, {}, AppState::error(unsupported)},
        {"media by its content", {"/m/recording"}, false, std::nullopt, {"file:///m/recording"}, AppState::idle()},
        {"text by its content", {"/m/a.wav", "/m/notes"}, false, std::nullopt, {}, AppState::error(unsupported)},
        {"no files while live transcription runs", {}, true, std::nullopt, {}, AppState::idle()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setState(AppState::recording());  // a start clears an earlier case's error
        setState(AppState::idle());
        windows.reports.clear();
        // Live transcription is set only while the refusal is asked, then cleared before `take`,
        // so the taking itself never sees it.
        busyRule.setLiveTranscriptionActive(c.liveRuns);
        auto refusal = handOver.refusal(c.paths);
        EXPECT_EQ(refusal, c.refusal);
        busyRule.setLiveTranscriptionActive(false);
        if (!refusal) handOver.take(c.paths);
        mainQueue.runUntilIdle();
        // One main-queue turn still reads no file type; the types are read only when the task
        // runner runs.
        EXPECT_THAT(windows.reports, IsEmpty()) << "no file's type is read before the answer";
        taskRunner.runAll();
        mainQueue.runUntilIdle();
        std::vector<std::string> opened;
        const std::string progress = "progress ";
        for (const auto& report : windows.reports) {
            if (report.rfind(progress, 0) == 0)
                opened.push_back(report.substr(progress.size(), report.find(" -> ") - progress.size()));
        }
        EXPECT_EQ(opened, c.windowsOpened);
        EXPECT_EQ(menuBar.state.get(), c.status);
    }
}

// A dictation that records keeps named files out until it stops; while its last words
// are transcribed they are taken, as a drop would be.
TEST_F(DropFixture, HandedOverFilesWaitForARecordingDictationButNotForItsTranscription) {
    FileHandOver handOver({.mainQueue = mainQueue,
                           .taskRunner = taskRunner,
                           .busyRule = busyRule,
                           .mediaSupport = importedMedia,
                           .menuBarController = menuBar});
    recognition.steps = {{1, finalPhrase("hello")}};
    focus(textField("field"));
    // The first tap starts a recording, and files are refused while it lasts.
    tap();
    EXPECT_EQ(handOver.refusal({"/m/a.wav"}), "Files are not transcribed while a dictation is recording.");
    speakPhrase(1, 1);
    // The second tap stops the recording; its last words are still being transcribed when the
    // refusal is asked again.
    tap();
    ASSERT_TRUE(coordinator.isRecordingOrTranscribing());
    EXPECT_EQ(handOver.refusal({"/m/a.wav"}), std::nullopt);
    // Drains the completion before the fixture is destroyed.
    finish();
}

TEST(ImportedMediaSupportURLs, APathAndItsFileURLNameTheSameFile) {
    // The paths hold spaces, parentheses, '#', '%' and a non-ASCII byte sequence. Each must become
    // a URL without spaces that maps back to the same path.
    for (const char* path : {"/tmp/a.wav", "/home/me/My Talk (final) #2.mp4", "/m/caf\xC3\xA9 100%.wav"}) {
        SCOPED_TRACE(path);
        auto url = ImportedMediaSupport::fileURL(path);
        EXPECT_EQ(url.find(' '), std::string::npos);
        EXPECT_EQ(ImportedMediaSupport::localPath(url), std::filesystem::path(path));
    }
}

// --- transcription of the dropped files ---------------------------------------------

// Transcriptions the test finishes by hand: each call blocks its (test-thread) task
// until the script holds an answer for the file.
struct ImportFixture : ::testing::Test {
    // Runs the started tasks and the main queue; the outcomes come from `answers`.
    void finishStarted() {
        tasks.runAll();
        queue.runUntilIdle();
    }

    ScopedLogCapture log;
    ManualMainQueue queue;
    ManualTaskRunner tasks;
    FakeMicrophoneAccess microphone;
    FakeAccessibilityTrust trust;
    FakeProcessLauncher launcher;
    FakeApplicationActivation activation;
    FakePasteboard pasteboard;
    PermissionManager permissions{microphone, trust, launcher, activation, queue};
    MenuBarController menuBar{queue, pasteboard, permissions};
    RecordingTranscriptWindowHost windows;
    // A value starting with "!" makes the transcription throw, with the rest as its message. Any
    // other value is returned as the text.
    std::map<std::string, std::string> answers;  // file name -> text, or "!" + error, or "cancel"
    std::vector<std::string> transcribed;        // file names in the order their work ran
    ImportedMediaTranscription transcription{{.mainQueue = queue,
                                              .taskRunner = tasks,
                                              .transcribe =
                                                  [this](const std::filesystem::path& file, std::stop_token stop) {
                                                      // Recorded before the stop check, so a cancelled run
                                                      // still appears in `transcribed`.
                                                      transcribed.push_back(file.filename().string());
                                                      if (stop.stop_requested()) throw TranscriptionCancelled();
                                                      // `at` throws for a file with no scripted answer.
                                                      auto& answer = answers.at(file.filename().string());
                                                      // e.g. "!The audio file could not be loaded." throws
                                                      // `runtime_error` with the message "The audio file
                                                      // could not be loaded.".
                                                      if (answer.rfind("!", 0) == 0)
                                                          throw std::runtime_error(answer.substr(1));
                                                      return answer;
                                                  },
                                              .maxConcurrent = 2,
                                              .statusReport = &menuBar,
                                              .windows = &windows}};
};

TEST(ImportedMediaConcurrency, HalfTheCoresAtLeastOne) {
    // Half the core count, rounded down, but never below one: 0 and 1 give 1, while 8 and 9 give
    // 4.
    EXPECT_EQ(ImportedMediaTranscription::defaultConcurrency(0), 1u);
    EXPECT_EQ(ImportedMediaTranscription::defaultConcurrency(1), 1u);
    EXPECT_EQ(ImportedMediaTranscription::defaultConcurrency(8), 4u);
    EXPECT_EQ(ImportedMediaTranscription::defaultConcurrency(9), 4u);
}

TEST_F(ImportFixture, TextEmptinessAndFailureEachReachTheirWindowAndOnlyTextBecomesTheLastTranscription) {
    answers = {{"a.wav", "hello there"}, {"b.wav", ""}, {"c.wav", "!The audio file could not be loaded."}};
    // With a limit of 2, a and b run together in one pass; c is started after they finish.
    transcription.transcribe("file:///m/a.wav");
    transcription.transcribe("file:///m/b.wav");
    finishStarted();
    transcription.transcribe("file:///m/c.wav");
    finishStarted();
    // The empty text still reaches its window as "text w2 ". `lastTranscription` keeps "hello
    // there" because neither the empty text nor the failure replaces it.
    EXPECT_THAT(windows.reports, ElementsAre("progress file:///m/a.wav -> w1", "progress file:///m/b.wav -> w2",
                                             "text w1 hello there", "text w2 ", "progress file:///m/c.wav -> w3",
                                             "failure w3 The audio file could not be loaded."));
    EXPECT_EQ(menuBar.lastTranscription.get(), std::optional<std::string>("hello there"));
    EXPECT_TRUE(log.contains("Imported media transcription failed: The audio file could not be loaded."));
    EXPECT_TRUE(log.contains("Transcription produced no insertable text"));
}

TEST_F(ImportFixture, AtMostTheLimitRunAtOnceAndTheOthersWaitInOrderWithTheirWindowsOpen) {
    for (auto name : {"1.wav", "2.wav", "3.wav", "4.wav", "5.wav"}) {
        answers[name] = std::string("text of ") + name;
        transcription.transcribe(std::string("file:///m/") + name);
    }
    // All five windows open at once, while only two tasks are queued and three files wait.
    EXPECT_EQ(windows.opened, 5) << "every window shows its progress at once";
    EXPECT_EQ(transcription.runningCount(), 2u);
    EXPECT_EQ(transcription.waitingCount(), 3u);
    EXPECT_EQ(tasks.pendingCount(), 2u);

    // `runAll` runs just the two queued tasks. Their results are posted to the main queue, so the
    // next files start only when that queue runs.
    tasks.runAll();
    EXPECT_THAT(transcribed, ElementsAre("1.wav", "2.wav"));
    queue.runUntilIdle();  // two finish, two more start
    EXPECT_EQ(transcription.runningCount(), 2u);
    EXPECT_EQ(transcription.waitingCount(), 1u);
    // Two more rounds finish files 3 and 4, then file 5.
    finishStarted();
    finishStarted();
    EXPECT_THAT(transcribed, ElementsAre("1.wav", "2.wav", "3.wav", "4.wav", "5.wav"));
    EXPECT_EQ(transcription.runningCount(), 0u);
    EXPECT_EQ(windows.reports.back(), "text w5 text of 5.wav");
}

TEST_F(ImportFixture, ClosingAWindowDropsAWaitingFileAndCancelsARunningOne) {
    for (auto name : {"1.wav", "2.wav", "3.wav"}) {
        answers[name] = "words";
        transcription.transcribe(std::string("file:///m/") + name);
    }
    // The waiting file's entry is dropped, so file 3 never runs.
    transcription.windowClosed("w3");  // waiting
    // The running file gets a stop request. Its task still runs, which is why "1.wav" appears in
    // `transcribed`, but it throws `TranscriptionCancelled` and reports nothing.
    transcription.windowClosed("w1");  // running
    finishStarted();
    EXPECT_THAT(transcribed, ElementsAre("1.wav", "2.wav"));
    EXPECT_THAT(windows.reports, ElementsAre("progress file:///m/1.wav -> w1", "progress file:///m/2.wav -> w2",
                                             "progress file:///m/3.wav -> w3", "text w2 words"));
    EXPECT_EQ(transcription.runningCount(), 0u);
    EXPECT_EQ(transcription.waitingCount(), 0u);
}

TEST_F(ImportFixture, ALateResultAfterTheTranscriberIsGoneChangesNothing) {
    answers["a.wav"] = "words";
    // An owned transcriber, destroyed before its queued task and main-queue turn run.
    auto owned = std::make_unique<ImportedMediaTranscription>(
        ImportedMediaTranscription::Services{.mainQueue = queue,
                                             .taskRunner = tasks,
                                             .transcribe = [](auto&, auto) { return std::string("late"); },
                                             .maxConcurrent = 1,
                                             .statusReport = &menuBar,
                                             .windows = &windows});
    owned->transcribe("file:///m/a.wav");
    owned.reset();
    finishStarted();
    // Only the progress report made before the reset remains; no text report and no last
    // transcription follow.
    EXPECT_THAT(windows.reports, ElementsAre("progress file:///m/a.wav -> w1"));
    EXPECT_FALSE(menuBar.lastTranscription.get().has_value());
}

// --- the window registry ------------------------------------------------------------

struct RegistryFixture : ::testing::Test {
    // The factory only runs when a window is shown, by which time the members it uses are
    // constructed. Each window gets its own controller over a new fake from `fakes`.
    TranscriptWindowRegistry registry{[this] {
        return std::make_unique<TranscriptWindowController>(pasteboard, TranscriptWindowModel::Cleanup{}, activation,
                                                            fakes.factory());
    }};
    FakePasteboard pasteboard;
    FakeApplicationActivation activation;
    FakeTranscriptWindows fakes;
    std::vector<std::string> closed;
};

TEST_F(RegistryFixture, OneWindowPerFileInOrderEachShowingItsProgressByItsFileName) {
    auto first = registry.showTranscriptionProgress("file:///m/first.wav");
    auto second = registry.showTranscriptionProgress("file:///m/sec%20ond.mp4");
    EXPECT_NE(first, second);
    EXPECT_THAT(registry.windowIDs(), ElementsAre(first, second));
    ASSERT_EQ(fakes.made.size(), 2u);
    EXPECT_EQ(fakes.made[0]->title, "first.wav");
    // The window title is the file name with its `%20` decoded into a space.
    EXPECT_EQ(fakes.made[1]->title, "sec ond.mp4");
    // Each new window is moved into place and then brought to the front.
    EXPECT_THAT(fakes.made[0]->calls, ElementsAre("move", "front"));
    auto& model = registry.controller(second)->model;
    EXPECT_EQ(model.sourceName.get(), "sec ond.mp4");
    EXPECT_EQ(model.state.get(), TranscriptWindowModel::State::transcribing());

    registry.showTranscriptWindow(second, "the words", "file:///m/sec%20ond.mp4");
    EXPECT_EQ(model.transcript.get(), "the words");
    EXPECT_EQ(model.state.get(), TranscriptWindowModel::State::complete());
    registry.showTranscriptionFailure(first, "No audio track.", "file:///m/first.wav");
    EXPECT_EQ(registry.controller(first)->model.state.get(), TranscriptWindowModel::State::failed("No audio track."));
}

TEST_F(RegistryFixture, ClosingRemovesOnlyItsOwnEntryAndLateReportsForItChangeNothing) {
    registry.setWindowClosedHandler([this](const std::string& id) { closed.push_back(id); });
    auto first = registry.showTranscriptionProgress("file:///m/a.wav");
    auto second = registry.showTranscriptionProgress("file:///m/b.wav");
    auto third = registry.showTranscriptionProgress("file:///m/c.wav");
    // Closing the fake window removes only that entry, and the close handler gets its id.
    fakes.made[1]->close();
    EXPECT_THAT(registry.windowIDs(), ElementsAre(first, third));
    EXPECT_THAT(closed, ElementsAre(second));

    // Reports for an id that is no longer registered are ignored: the list stays the same and the
    // first window's transcript stays empty.
    registry.showTranscriptWindow(second, "late", "file:///m/b.wav");
    registry.showTranscriptionFailure(second, "late", "file:///m/b.wav");
    EXPECT_THAT(registry.windowIDs(), ElementsAre(first, third));
    EXPECT_EQ(registry.controller(first)->model.transcript.get(), "");
}

TEST_F(RegistryFixture, EachNewWindowOpensWhereNoOpenWindowStands) {
    constexpr int step = transcriptWindowCascadeStep;
    auto origin = [this](std::size_t window) {
        return std::pair{fakes.made[window]->placed.x, fakes.made[window]->placed.y};
    };
    // Windows cascade by `step` on both axes from the centred first one, e.g. the third opens at
    // 680 + 2·step, 325 + 2·step.
    for (auto name : {"a.wav", "b.wav", "c.wav"}) registry.showTranscriptionProgress(std::string("file:///m/") + name);
    EXPECT_EQ(origin(0), std::pair(680, 325)) << "the first is centred";
    EXPECT_EQ(origin(1), std::pair(680 + step, 325 + step));
    EXPECT_EQ(origin(2), std::pair(680 + 2 * step, 325 + 2 * step));

    fakes.made[1]->close();
    registry.showTranscriptionProgress("file:///m/d.wav");
    // After the second window closes, the fourth opens in the second's free slot, not at 3·step.
    EXPECT_EQ(origin(3), std::pair(680 + step, 325 + step)) << "the place of a closed window is free again";
}

}  // namespace
