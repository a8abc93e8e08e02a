/*
 * Checks the application delegate over the real dictation path that `DictationHarness` builds. At
 * launch it sets the key mapping for the stored hotkey mode, asks for permissions, prepares
 * dictation on a worker before the shortcut goes live, and removes files left by an earlier run.
 * At termination it undoes the system-wide changes and hands text still waiting for a field to the
 * clipboard, and a second call does nothing. `ApplicationHarness` adds a delegate built from the
 * harness's doubles. Time only passes when a test runs the manual main queue or task runner, so
 * each assertion sits at a known point between those turns.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "DictationHarness.h"

using namespace tandrel;
using namespace tandrel::testing;
using ::testing::ElementsAre;

namespace {

using Mapping = std::vector<KeyMappingEntry>;

// An unrelated mapping entry. Every launch case must keep it whatever the mode; its two values are
// only compared, never interpreted.
const KeyMappingEntry aToB{0x700000004, 0x700000005};

// The delegate member is built from `parts()` with no preparation callback. Tests that need to
// watch preparation build their own delegate from `base.parts(...)`.
struct ApplicationHarness : DictationHarness {
    // The delegate's parts over the harness, with `prepareDictation` as given.
    AppDelegate::Parts parts(std::function<void()> prepareDictation = {}) {
        // Designated initialisers have to follow the declaration order of `AppDelegate::Parts`.
        // `transcribeFile` and `showSettingsWindow` are left empty because no test here uses them.
        return {.mainQueue = mainQueue,
                .settings = settings,
                .menuBarController = menuBar,
                .statusItem = presenter,
                .recordingCoordinator = coordinator,
                .capsLockRemapManager = capsLockRemap,
                .hotkeyManager = hotkeyManager,
                .permissionManager = permissions,
                .pasteboard = pasteboard,
                .temporaryFiles = files,
                .taskRunner = taskRunner,
                .transcribeFile = {},
                .showSettingsWindow = {},
                .prepareDictation = std::move(prepareDictation)};
    }

    // The `DictationHarness` base is constructed before this member, so every reference that
    // `parts()` hands over already names a live double.
    AppDelegate delegate{parts()};
};

// Mixes the gtest fixture with the harness so that test bodies reach the doubles and the delegate
// directly.
struct AppDelegateTest : ::testing::Test, ApplicationHarness {};

TEST(AppDelegateLaunch, SetsUpTheKeyMappingForTheStoredModeAndStartsTheShortcut) {
    struct Case {
        const char* mode;
        Mapping before;
        Mapping after;
        bool capsLockShortcut;
    };
    // "capsLock" appends `capsLockToF18` after the existing entry. "standard" removes a leftover
    // entry at the end. An unknown mode string is treated like standard and removes the entry even
    // when it comes first.
    const Case cases[] = {
        {.mode = "capsLock", .before = {aToB}, .after = {aToB, capsLockToF18}, .capsLockShortcut = true},
        {.mode = "standard",
         .before = {aToB, capsLockToF18},
         .after = {aToB},
         .capsLockShortcut = false},  // left over by an earlier run
        {.mode = "something else", .before = {capsLockToF18, aToB}, .after = {aToB}, .capsLockShortcut = false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // A fresh harness for each case, so the mapping and the presenter's creation counts start
        // from nothing.
        ApplicationHarness h;
        h.settings.setHotkeyModeRawValue(c.mode);
        h.keyboardMapping.entries = c.before;

        // No queue is run before the checks. With an empty `prepareDictation`, the shortcut and
        // its event tap are already live when this call returns.
        h.delegate.applicationDidFinishLaunching();

        EXPECT_EQ(h.keyboardMapping.entries, c.after);
        EXPECT_TRUE(h.hotkeyManager.isRunning());
        ASSERT_TRUE(h.eventTaps.current);
        EXPECT_TRUE(h.eventTaps.current->enabled);
        ASSERT_TRUE(h.eventTaps.lastShortcut);
        EXPECT_EQ(h.eventTaps.lastShortcut->capsLockMode, c.capsLockShortcut);
        // Launch creates exactly one status item and one popover.
        EXPECT_EQ(h.presenter.statusItemsCreated, 1);
        EXPECT_EQ(h.presenter.popoversCreated, 1);
    }
}

TEST_F(AppDelegateTest, AsksForPermissionsOnlyOnTheNextTurnOfTheMainQueue) {
    // An undetermined microphone permission is what makes a request appear. `checksBefore` absorbs
    // any trust checks made before launch.
    microphone.permission = RecordPermission::undetermined;
    auto checksBefore = trust.checkCount;

    delegate.applicationDidFinishLaunching();
    EXPECT_TRUE(microphone.pending.empty());
    EXPECT_EQ(trust.checkCount, checksBefore);

    // One turn of the main queue issues exactly one microphone request and one more trust check.
    mainQueue.runUntilIdle();
    EXPECT_EQ(microphone.pending.size(), 1u);
    EXPECT_EQ(trust.checkCount, checksBefore + 1);
    EXPECT_FALSE(delegate.applicationShouldHandleReopen());
}

TEST_F(AppDelegateTest, TheLaunchedShortcutDrivesADictationThatReportsToTheMenuBar) {
    // The recogniser's script yields a single final phrase, which the field should receive.
    recognition.steps = {{1, finalPhrase("launched words")}};
    auto field = textField("field");
    focus(field);
    delegate.applicationDidFinishLaunching();
    mainQueue.runUntilIdle();

    // `tap` starts a tap-to-toggle recording. `speakPhrase(1, 1)` sends one buffer and waits until
    // the first phrase is reported. `stopAndFinish` taps again and drains the completion.
    tap();
    speakPhrase(1, 1);
    stopAndFinish();

    EXPECT_EQ(statuses, (std::vector<AppState>{AppState::recording(), AppState::transcribing(), AppState::idle()}));
    // The inserted text carries a trailing space; the last transcription in the menu bar does not.
    EXPECT_EQ(text(field), "launched words ");
    EXPECT_EQ(lastTranscription(), "launched words");
}

// The clipboard itself is left to the platform (the X clipboard goes with its owner):
// termination puts the waiting text on it first, then asks for it to outlive the program.
TEST_F(AppDelegateTest, TerminationUndoesTheSystemWideChangesAndHandsWaitingTextToTheClipboard) {
    // Caps Lock mode makes launch map Caps Lock to F18, so F18 events below stand for the
    // shortcut.
    settings.setHotkeyMode(HotkeyMode::capsLock);
    recognition.steps = {{1, finalPhrase("first phrase")}, {2, finalPhrase("second phrase")}};
    auto bound = textField("bound");
    focus(bound);
    delegate.applicationDidFinishLaunching();
    mainQueue.runUntilIdle();
    ASSERT_EQ(keyboardMapping.entries, Mapping{capsLockToF18});

    // A dictation in Caps Lock mode: one phrase failed to insert, the next waits for its field.
    eventTaps.deliver({KeyEventType::keyDown, KeyCode::f18, 0});
    mainQueue.runUntilIdle();
    answerDeviceLookups();
    eventTaps.deliver({KeyEventType::keyUp, KeyCode::f18, 0});
    ASSERT_TRUE(coordinator.isRecording());
    // With trust withdrawn, the first phrase cannot be inserted and is written to the clipboard
    // alone, which is the first write checked below.
    trust.trusted = false;
    speakPhrase(1, 1);
    trust.trusted = true;
    // The focus moves to another application (pid 200), so the second phrase is held for its own
    // field instead of being typed.
    focus(textField("elsewhere"), 200);
    speakPhrase(1, 2);
    capsLockRemap.setCaptureSessionDepth(1);  // the settings window is capturing a shortcut

    delegate.applicationWillTerminate();

    EXPECT_EQ(capsLockRemap.captureSessionDepth(), 0);
    EXPECT_EQ(keyboardMapping.entries, Mapping{});
    EXPECT_FALSE(hotkeyManager.isRunning());
    EXPECT_EQ(eventTaps.current, nullptr);
    // The failed phrase and the waiting one are joined by a single space.
    EXPECT_EQ(pasteboard.contents, "first phrase second phrase");
    EXPECT_TRUE(log.contains("Copied transcription text still waiting at exit to the clipboard"));
    EXPECT_THAT(pasteboard.writesWhenKept, ElementsAre(2u));  // kept after the last write
    EXPECT_THAT(files.files(), ::testing::IsEmpty());         // the recording's chunk

    // A snapshot, to prove that the repeated termination writes nothing more.
    auto writes = pasteboard.writes;
    delegate.applicationWillTerminate();  // Quit, then the signal: the second call does nothing
    EXPECT_EQ(pasteboard.writes, writes);
    // The first write is the failed phrase alone; the second adds the waiting phrase.
    EXPECT_THAT(writes, ElementsAre("first phrase", "first phrase second phrase"));
    EXPECT_EQ(pasteboard.writesWhenKept.size(), 1u);
}

// Quitting in the middle of a dictation: the words recorded so far are transcribed
// (within a bound), kept on the clipboard, and only then the recording is deleted.
TEST(AppDelegateTermination, QuittingDuringADictationKeepsItsWordsAndDeletesItsRecording) {
    struct Case {
        const char* name;
        std::function<void(ApplicationHarness&)> quitAt;
    };
    // Each case quits at a different point in the life of "waiting phrase": while recording,
    // before the main thread took it, while the stopped recording is transcribed, and with the
    // final result posted but not yet run.
    const Case cases[] = {
        {"while recording, a phrase waiting for its field", [](ApplicationHarness& h) { h.speakPhrase(1, 2); }},
        {"with a finished phrase still queued for the main thread",
         [](ApplicationHarness& h) {
             // `speak` does not run the main queue. Waiting for two reported phrases leaves the
             // second phrase queued but unhandled.
             h.speak();
             std::unique_lock lock(h.phraseMutex);
             ASSERT_TRUE(
                 h.phraseArrived.wait_for(lock, std::chrono::seconds(10), [&] { return h.phrasesReported == 2; }));
         }},
        {"while the stopped recording is transcribed",
         [](ApplicationHarness& h) {
             h.speakPhrase(1, 2);
             h.tap();  // the phrase finds no field and goes to the clipboard; completion waits
             // The only pending task is the recording's completion.
             ASSERT_EQ(h.taskRunner.pendingCount(), 1u);
         }},
        {"with the transcription's result queued for the main thread",
         [](ApplicationHarness& h) {
             h.speakPhrase(1, 2);
             h.tap();
             // Running the completion leaves its result posted to the main queue, which no one
             // runs before the quit.
             h.taskRunner.runAll();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ApplicationHarness h;
        // Two scripted phrases, plus `finalResults`, which the session gives when it is finished.
        // These are the "last words" that termination must still collect.
        h.recognition.steps = {{1, finalPhrase("typed already")}, {2, finalPhrase("waiting phrase")}};
        h.recognition.finalResults = {finalPhrase("last words")};
        auto field = DictationHarness::textField("field");
        h.focus(field);
        h.delegate.applicationDidFinishLaunching();
        h.mainQueue.runUntilIdle();
        h.tap();
        h.speakPhrase(1, 1);
        // With no focus, the second phrase finds no field.
        h.unfocus();
        c.quitAt(h);

        h.delegate.applicationWillTerminate();

        // Whatever point the quit came at, the field holds only the first phrase. The clipboard
        // gets the rest, kept after its final write. The recording's file is deleted and recording
        // has stopped.
        EXPECT_EQ(DictationHarness::text(field), "typed already ");
        EXPECT_EQ(h.pasteboard.contents, "waiting phrase last words");
        EXPECT_THAT(h.pasteboard.writesWhenKept, ElementsAre(h.pasteboard.writes.size()));
        EXPECT_THAT(h.files.files(), ::testing::IsEmpty());
        EXPECT_FALSE(h.coordinator.isRecording());
    }
}

TEST(AppDelegateLaunch, RemovesRecordingsAndExportsLeftByAnEarlierRun) {
    ApplicationHarness h;
    // `recording_notes.txt` shares the `recording_` prefix yet survives, so leftovers are not
    // matched by prefix alone.
    for (const char* name : {"recording_0A1B.wav", "transcription-import-0A1B.m4a", "live-recording.m4a",
                             "transcription-diagnostics.log", "recording_notes.txt"}) {
        h.files.create(name)->close();
    }
    // No queue is run, so the removal happens within the launch call itself.
    h.delegate.applicationDidFinishLaunching();

    std::vector<std::string> left;
    for (auto& path : h.files.files()) left.push_back(path.filename().string());
    EXPECT_THAT(left, ::testing::UnorderedElementsAre("live-recording.m4a", "transcription-diagnostics.log",
                                                      "recording_notes.txt"));
}

TEST_F(AppDelegateTest, TerminationWithNothingWaitingLeavesTheClipboardAlone) {
    delegate.applicationDidFinishLaunching();
    mainQueue.runUntilIdle();
    // Set after launch, so that only termination could change it.
    pasteboard.contents = "the user's own text";

    delegate.applicationWillTerminate();

    EXPECT_EQ(pasteboard.contents, "the user's own text");
    EXPECT_TRUE(pasteboard.writes.empty());
    EXPECT_FALSE(hotkeyManager.isRunning());
}

// What the first dictation needs is loaded on a worker, and the shortcut goes live
// only after that: a press can never make the main thread or a capture thread load it.
TEST(AppDelegateLaunch, TheShortcutGoesLiveOnceDictationIsPreparedOnAWorker) {
    struct Case {
        const char* label;
        bool preparationFails;
        bool terminatedFirst;
        bool shortcutLive;
    };
    // A preparation that throws still lets the shortcut go live. Only a quit before the worker ran
    // keeps it off.
    const Case cases[] = {
        {.label = "prepared", .preparationFails = false, .terminatedFirst = false, .shortcutLive = true},
        {.label = "a module did not load", .preparationFails = true, .terminatedFirst = false, .shortcutLive = true},
        {.label = "quit before it was prepared",
         .preparationFails = false,
         .terminatedFirst = true,
         .shortcutLive = false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ApplicationHarness base;
        int prepared = 0;
        // Counts the calls and throws on request to stand for a module that failed to load.
        AppDelegate delegate{base.parts([&] {
            ++prepared;
            if (c.preparationFails) throw Error("Tandrel cannot recognise speech.");
        })};

        delegate.applicationDidFinishLaunching();
        base.mainQueue.runUntilIdle();
        EXPECT_EQ(prepared, 0) << "prepared on the main thread";
        EXPECT_FALSE(base.hotkeyManager.isRunning()) << "live before dictation was prepared";

        // The quit comes between launch and the worker's run.
        if (c.terminatedFirst) delegate.applicationWillTerminate();
        // Exactly one task was queued, the preparation, and it still runs after a termination.
        EXPECT_EQ(base.taskRunner.runAll(), 1);
        EXPECT_EQ(prepared, 1);
        // The worker's end only posts the start; the shortcut needs another main-queue turn.
        EXPECT_FALSE(base.hotkeyManager.isRunning()) << "live before the main queue's turn";
        base.mainQueue.runUntilIdle();
        EXPECT_EQ(base.hotkeyManager.isRunning(), c.shortcutLive);
    }
}

TEST(AppDelegateLaunch, APreparationThatEndsAfterTheDelegateStartsNothing) {
    ApplicationHarness base;
    // Held by `unique_ptr` so that it can be destroyed while its preparation is still queued. The
    // queued task and the main-queue turn afterwards must not start the shortcut.
    auto delegate = std::make_unique<AppDelegate>(base.parts([] {}));
    delegate->applicationDidFinishLaunching();
    delegate.reset();
    base.taskRunner.runAll();
    base.mainQueue.runUntilIdle();
    EXPECT_FALSE(base.hotkeyManager.isRunning());
}

}  // namespace
