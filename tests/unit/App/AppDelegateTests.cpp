#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DictationHarness.h"

using namespace tandrel;
using namespace tandrel::testing;
using ::testing::ElementsAre;

namespace {

using Mapping = std::vector<KeyMappingEntry>;

const KeyMappingEntry aToB{0x700000004, 0x700000005};

struct ApplicationHarness : DictationHarness {
    AppDelegate delegate{
        {mainQueue, settings, menuBar, presenter, coordinator, capsLockRemap, hotkeyManager, permissions, {}}};
};

struct AppDelegateTest : ::testing::Test, ApplicationHarness {};

TEST(AppDelegateLaunch, SetsUpTheKeyMappingForTheStoredModeAndStartsTheShortcut) {
    struct Case {
        const char* mode;
        Mapping before;
        Mapping after;
        bool capsLockShortcut;
    };
    const Case cases[] = {
        {.mode = "capsLock",
         .before = {aToB},
         .after = {aToB, CapsLockRemapManager::managedEntry},
         .capsLockShortcut = true},
        {.mode = "standard",
         .before = {aToB, CapsLockRemapManager::managedEntry},
         .after = {aToB},
         .capsLockShortcut = false},  // left over by an earlier run
        {.mode = "something else",
         .before = {CapsLockRemapManager::managedEntry, aToB},
         .after = {aToB},
         .capsLockShortcut = false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ApplicationHarness h;
        h.settings.setHotkeyModeRawValue(c.mode);
        h.keyboardMapping.entries = c.before;

        h.delegate.applicationDidFinishLaunching();

        EXPECT_EQ(h.keyboardMapping.entries, c.after);
        EXPECT_TRUE(h.hotkeyManager.isRunning());
        ASSERT_TRUE(h.eventTaps.current);
        EXPECT_TRUE(h.eventTaps.current->enabled);
        ASSERT_TRUE(h.eventTaps.lastShortcut);
        EXPECT_EQ(h.eventTaps.lastShortcut->capsLockMode, c.capsLockShortcut);
        EXPECT_EQ(h.presenter.statusItemsCreated, 1);
        EXPECT_EQ(h.presenter.popoversCreated, 1);
    }
}

TEST_F(AppDelegateTest, AsksForPermissionsOnlyOnTheNextTurnOfTheMainQueue) {
    microphone.permission = RecordPermission::undetermined;
    auto checksBefore = trust.checkCount;

    delegate.applicationDidFinishLaunching();
    EXPECT_TRUE(microphone.pending.empty());
    EXPECT_EQ(trust.checkCount, checksBefore);

    mainQueue.runUntilIdle();
    EXPECT_EQ(microphone.pending.size(), 1u);
    EXPECT_EQ(trust.checkCount, checksBefore + 1);
    EXPECT_FALSE(delegate.applicationShouldHandleReopen());
}

TEST_F(AppDelegateTest, TheLaunchedShortcutDrivesADictationThatReportsToTheMenuBar) {
    recognition.steps = {{1, finalPhrase("launched words")}};
    auto field = textField("field");
    focus(field);
    delegate.applicationDidFinishLaunching();
    mainQueue.runUntilIdle();

    tap();
    speakPhrase(1, 1);
    stopAndFinish();

    EXPECT_EQ(statuses, (std::vector<AppState>{AppState::recording(), AppState::transcribing(), AppState::idle()}));
    EXPECT_EQ(text(field), "launched words ");
    EXPECT_EQ(lastTranscription(), "launched words");
}

TEST_F(AppDelegateTest, TerminationUndoesTheSystemWideChangesAndKeepsWaitingTextOnTheClipboard) {
    settings.setHotkeyMode(HotkeyMode::capsLock);
    recognition.steps = {{1, finalPhrase("first phrase")}, {2, finalPhrase("second phrase")}};
    auto bound = textField("bound");
    focus(bound);
    delegate.applicationDidFinishLaunching();
    mainQueue.runUntilIdle();
    ASSERT_EQ(keyboardMapping.entries, Mapping{CapsLockRemapManager::managedEntry});

    // A dictation in Caps Lock mode: one phrase failed to insert, the next waits for its field.
    eventTaps.deliver({KeyEventType::keyDown, KeyCode::f18, 0});
    mainQueue.runUntilIdle();
    eventTaps.deliver({KeyEventType::keyUp, KeyCode::f18, 0});
    ASSERT_TRUE(coordinator.isRecording());
    trust.trusted = false;
    speakPhrase(1, 1);
    trust.trusted = true;
    focus(textField("elsewhere"), 200);
    speakPhrase(1, 2);
    capsLockRemap.setCaptureSessionDepth(1);  // the settings window is capturing a shortcut

    delegate.applicationWillTerminate();

    EXPECT_EQ(capsLockRemap.captureSessionDepth(), 0);
    EXPECT_EQ(keyboardMapping.entries, Mapping{});
    EXPECT_FALSE(hotkeyManager.isRunning());
    EXPECT_EQ(eventTaps.current, nullptr);
    EXPECT_EQ(pasteboard.contents, "first phrase second phrase");
    EXPECT_TRUE(log.contains("Copied transcription text still waiting at exit to the clipboard"));

    auto writes = pasteboard.writes;
    delegate.applicationWillTerminate();  // Quit, then the signal: the second call does nothing
    EXPECT_EQ(pasteboard.writes, writes);
    EXPECT_THAT(writes, ElementsAre("first phrase", "first phrase second phrase"));
}

TEST_F(AppDelegateTest, TerminationWithNothingWaitingLeavesTheClipboardAlone) {
    delegate.applicationDidFinishLaunching();
    mainQueue.runUntilIdle();
    pasteboard.contents = "the user's own text";

    delegate.applicationWillTerminate();

    EXPECT_EQ(pasteboard.contents, "the user's own text");
    EXPECT_TRUE(pasteboard.writes.empty());
    EXPECT_FALSE(hotkeyManager.isRunning());
}

}  // namespace
