/*
 * Checks how the text inserter chooses and runs its event-based path. That path is synthesized
 * typing for fields with a placeholder, for listed applications and for container roles. Some
 * applications get per-Character pacing, a selection is stepped over first, typing holds off while
 * the user's keys are down, and a paste takes over when typing fails. Every case runs through the
 * fixture's doubles, so each test compares the ordered journal of typing, key presses, sleeps and
 * field edits. The paste tests move time on the manual main queue to check when the lent clipboard
 * goes back: 100 ms after the target reads it, or after 2 s if no read by the paste's own process
 * is seen.
 */
#include <functional>

#include "InsertionFixture.h"

namespace tandrel::testing {
namespace {

using EventInsertionTest = InsertionFixture;
using Journal = std::vector<std::string>;

// Each case starts from a plain text field holding "draft" and changes one thing. The event path
// shows up as a "type" journal entry and the other path as a write of AXSelectedText, and exactly
// one of the two must appear.
TEST_F(EventInsertionTest, PlaceholdersApplicationRulesAndContainerRolesTakeTheEventPath) {
    struct Case {
        const char* name;
        std::function<void(FakeAccessibilityElement&, RunningApplication&)> setUp;
        bool eventPath;
    };
    // An empty placeholder counts as no placeholder, and a text area role alone keeps the field on
    // the accessibility path.
    const Case cases[] = {
        {"placeholder, field already holding text",
         [](auto& f, auto&) { f.set(AXAttribute::placeholderValue, std::string("Message #general")); }, true},
        {"empty placeholder", [](auto& f, auto&) { f.set(AXAttribute::placeholderValue, std::string()); }, false},
        {"listed application", [](auto&, auto& app) { app.bundleIdentifier = "com.cursor.cursor"; }, true},
        {"web area", [](auto& f, auto&) { f.set(AXAttribute::role, std::string("AXWebArea")); }, true},
        {"group", [](auto& f, auto&) { f.set(AXAttribute::role, std::string("AXGroup")); }, true},
        {"text area", [](auto& f, auto&) { f.set(AXAttribute::role, std::string("AXTextArea")); }, false},
    };
    for (const auto& c : cases) {
        // The journal and the typed record are shared by all cases, so they are emptied before
        // each one. The fixture's log is not emptied, which is why the checks after the loop can
        // see lines from the first case.
        journal.entries.clear();
        keystrokes.typed.clear();
        // A new field for each case, so no attribute set by an earlier case is left behind.
        auto field = FakeAccessibilityElement::makeTextField("f", "draft", 5);
        focus(field);
        // focus registered process 100 with the default editor bundle, so the application case
        // overwrites that entry's bundle identifier after focusing.
        c.setUp(*field, applications.running[100]);
        inserter().insertText("hi");
        // The expected entry ends in a space because a space is appended after insertion unless
        // the setting is turned off.
        EXPECT_EQ(journal.contains("type hi "), c.eventPath) << c.name;
        EXPECT_EQ(journal.contains("set AXSelectedText"), !c.eventPath) << c.name;
    }
    // Logged by the first case; the default editor application is typed with the unicodeTyping
    // strategy.
    EXPECT_TRUE(log.contains("eventPath=true placeholder=Message #general"));
    EXPECT_TRUE(log.contains("Inserted via event-based strategy unicodeTyping"));
}

// The strategy follows the focused application's bundle identifier, or its name when the bundle is
// empty. The first and third cases spell the same bundle in different case, and both get
// per-Character typing.
TEST_F(EventInsertionTest, TypesWithTheStrategyOfTheApplication) {
    struct Case {
        const char* name;
        std::string bundle, appName;
        bool newline;
        std::string text;
        // Length of a selection starting at offset 0 of "abcdef"; a non-zero length is expected to
        // produce a right-arrow press before the text.
        long long selectionLength;
        Journal expected;
        const char* strategy;
    };
    // Per-Character typing sends each Character and then the appended space, each followed by a 6
    // ms pause, and the line break is a separate Return after a further 30 ms. For "hi" that makes
    // three type/sleep pairs. unicodeTyping sends "hi \n" in one event, with only a 20 ms pause
    // after the right arrow when a selection is stepped over.
    const Case cases[] = {
        {.name = "per Character with a Return for the line break",
         .bundle = "COM.HNC.Discord",
         .appName = "",
         .newline = true,
         .text = "hi",
         .selectionLength = 0,
         .expected = {"type h", "sleep 6ms", "type i", "sleep 6ms", "type  ", "sleep 6ms", "sleep 30ms", "key return"},
         .strategy = "perCharacterTyping"},
        {.name = "per Character without the line break option",
         .bundle = "",
         .appName = "Discord",
         .newline = false,
         .text = "hi",
         .selectionLength = 0,
         .expected = {"type h", "sleep 6ms", "type i", "sleep 6ms", "type  ", "sleep 6ms"},
         .strategy = "perCharacterTyping"},
        {.name = "a Character of several code units goes in one pair",
         .bundle = "com.hnc.discord",
         .appName = "",
         .newline = false,
         .text = "👍🏽",
         .selectionLength = 0,
         .expected = {"type 👍🏽", "sleep 6ms", "type  ", "sleep 6ms"},
         .strategy = "perCharacterTyping"},
        {.name = "other applications type the line break with the text",
         .bundle = "com.openai.chat",
         .appName = "",
         .newline = true,
         .text = "hi",
         .selectionLength = 0,
         .expected = {"type hi \n"},
         .strategy = "unicodeTyping"},
        {.name = "a selection is stepped over first",
         .bundle = "com.cursor.cursor",
         .appName = "",
         .newline = false,
         .text = "hi",
         .selectionLength = 3,
         .expected = {"key rightArrow", "sleep 20ms", "type hi "},
         .strategy = "unicodeTyping"},
    };
    for (const auto& c : cases) {
        // A fresh capture for each case, so the strategy line checked below is this case's own.
        ScopedLogCapture capture;
        journal.entries.clear();
        auto field = FakeAccessibilityElement::makeTextField("f", "abcdef", 0);
        // The selection is {location, length}; with length 3 the first three letters are selected
        // and are stepped over with the right arrow.
        field->textModel->selection = {0, c.selectionLength};
        focus(field, 100, c.appName, c.bundle);
        // Settings persist in the fixture across cases, so the newline option is set in every
        // case.
        settings.setAppendNewlineAfterInsertion(c.newline);
        inserter().insertText(c.text);
        EXPECT_EQ(journal.entries, c.expected) << c.name;
        EXPECT_TRUE(capture.contains(std::string("Inserted via event-based strategy ") + c.strategy)) << c.name;
    }
}

// With no text and no space there is only the Return to send, and it goes out without the 30 ms
// pause that follows typed text in per-Character mode.
TEST_F(EventInsertionTest, EmptyTextWithSubmitPressesReturnAtOnce) {
    auto field = FakeAccessibilityElement::makeTextField("f", "", 0);
    focus(field, 100, "Discord", "");
    settings.setAppendSpaceAfterInsertion(false);
    settings.setAppendNewlineAfterInsertion(true);
    inserter().insertText("");
    EXPECT_EQ(journal.entries, Journal{"key return"});
}

// Typing while the user holds a modifier or the shortcut's key would run the
// application's shortcuts or ours: the text waits, and a press during typing stops
// it at a Character boundary, leaving the rest of the text for later.
TEST_F(EventInsertionTest, TypingWaitsForTheUsersKeysAndStopsWhenTheyArePressed) {
    struct Case {
        const char* name;
        bool holding;
        std::optional<std::size_t> pressAfter;
        bool discord;
        std::string typed, waiting;
    };
    // Each case lists what reaches the field and what comes back in textWaitingForKeys. "Grüße
    // naïve" is 11 Characters, so a press after 3 stops after "Grü" even though ü takes two UTF-8
    // bytes. A press after 11 still lets the appended space out.
    const Case cases[] = {
        {"keys held before typing: nothing goes out", true, std::nullopt, false, "", "Grüße naïve"},
        {"pressed after three Characters", false, 3, false, "Grü", "ße naïve"},
        {"pressed after the text: the space still goes out", false, 11, false, "Grüße naïve ", ""},
        {"per Character, pressed after two", false, 2, true, "Gr", "üße naïve"},
    };
    for (const auto& c : cases) {
        // The field holds "ab" with "a" selected; after the step right the caret sits between the
        // two letters, so the text reads "a" + typed + "b".
        auto field = FakeAccessibilityElement::makeTextField("f", "ab", 1);
        field->textModel->selection = {0, 1};
        field->set(AXAttribute::placeholderValue, std::string("Message"));
        focus(field, 100, c.discord ? "Discord" : "Editor", "");
        // Pointing the synthesizer at this field makes synthesized typing reach its text model,
        // and the key list starts empty for this case.
        keystrokes.target = field;
        keystrokes.keys.clear();
        // userHolding makes keys look held before typing starts; userPressesAfterCharacters makes
        // a press appear once that many Characters have gone out.
        keystrokes.userHolding = c.holding;
        keystrokes.userPressesAfterCharacters = c.pressAfter;
        auto result = inserter().insertText("Grüße naïve");
        EXPECT_EQ(result.textWaitingForKeys, c.waiting) << c.name;
        EXPECT_EQ(field->textModel->text, "a" + c.typed + "b") << c.name;
        // Held keys stop the insertion before the right-arrow step, so no key is recorded; in the
        // other cases the step past the selection was sent.
        EXPECT_EQ(keystrokes.keys.empty(), c.holding) << c.name << ": past the selection only when typing";

        // Releasing the keys and passing the waiting text back resumes the insertion. The second
        // call must finish the text and add the space at the end, giving the same field text in
        // every case.
        keystrokes.userHolding = false;
        if (c.waiting.empty()) continue;
        EXPECT_EQ(inserter().insertText(result.textWaitingForKeys).textWaitingForKeys, "") << c.name;
        EXPECT_EQ(field->textModel->text, "aGrüße naïve b") << c.name;
    }
}

// The guard watches the key code of the effective hotkey trigger, and changing the hotkey setting
// changes it on the next insertion.
TEST_F(EventInsertionTest, TheGuardedKeyIsTheShortcutsKey) {
    auto field = FakeAccessibilityElement::makeTextField("f", "", 0);
    field->set(AXAttribute::placeholderValue, std::string("Message"));
    focus(field);
    inserter().insertText("x");
    ASSERT_FALSE(keystrokes.guards.empty());
    EXPECT_EQ(keystrokes.guards.back().shortcutKeyCode, settings.effectiveHotkeyTrigger().keyCode);
    settings.setCapsLockHotkey();
    inserter().insertText("x");
    // The key code this test expects once the Caps Lock hotkey is set.
    EXPECT_EQ(keystrokes.guards.back().shortcutKeyCode, 79);
}

// A field that takes the event path because of its placeholder and offers AXPaste, with typing
// that always fails, so each insertion ends in the paste fallback.
class PasteTest : public InsertionFixture {
public:
    PasteTest() {
        field = FakeAccessibilityElement::makeTextField("f", "", 0);
        field->set(AXAttribute::placeholderValue, std::string("Say something"));
        field->actions = std::vector<std::string>{"AXPaste"};
        // Plays the target application's side of AXPaste. The paste either reads the clipboard at
        // once or waits until the test calls readClipboardIntoField, and the returned flag is the
        // action's reported result.
        field->onAction = [this](std::string_view action) {
            if (action == AXAction::paste && pasteReadsAtOnce) readClipboardIntoField();
            return pasteSucceeds;
        };
        focus(field);
        keystrokes.failTyping = true;
        // Without the appended space, the field's value equals the dictated text exactly.
        settings.setAppendSpaceAfterInsertion(false);
    }

    // What the target application does once it gets to the paste.
    void readClipboardIntoField() {
        // The request is made as the field's process, which lets the pasteboard tell the paste's
        // own read from other reads; a request that yields nothing leaves the field unchanged.
        if (auto text = pasteboard.serveTextRequest(field->pid)) field->typeAtCaret(*text);
    }

    FakeElementRef field;
    // Returned from the paste action; false makes the paste report failure.
    bool pasteSucceeds = true;
    // When false, the paste does not read the clipboard until readClipboardIntoField is called.
    bool pasteReadsAtOnce = true;
};

// The clipboard is lent to the paste: it holds the dictated text until 100 ms after the paste read
// it, then goes back to what the user had.
TEST_F(PasteTest, PastesWhenTypingFailsAndRestoresTheClipboardAfterATenthOfASecond) {
    pasteboard.setString("orig");
    inserter().insertText("dictated");
    EXPECT_EQ(std::get<std::string>(*field->attributeValue(AXAttribute::value)), "dictated");
    EXPECT_EQ(pasteboard.contents, "dictated");
    EXPECT_TRUE(log.contains("Inserted via AXPaste action"));

    // 99 ms is one short of the restore delay, and the next millisecond runs the restore.
    mainQueue.advance(milliseconds(99));
    EXPECT_EQ(pasteboard.contents, "dictated");
    mainQueue.advance(milliseconds(1));
    EXPECT_EQ(pasteboard.contents, "orig");
}

// The target reads the clipboard when it gets to the paste, which on a loaded machine
// is after the usual restore delay: it must still get the dictated text.
TEST_F(PasteTest, AnApplicationThatReadsThePasteLateStillGetsTheDictatedText) {
    // With the read delayed, 700 ms pass and the clipboard still holds the dictated text.
    pasteReadsAtOnce = false;
    pasteboard.setString("orig");
    inserter().insertText("dictated");
    mainQueue.advance(milliseconds(700));
    EXPECT_EQ(pasteboard.contents, "dictated") << "given back before the paste read it";
    readClipboardIntoField();
    EXPECT_EQ(std::get<std::string>(*field->attributeValue(AXAttribute::value)), "dictated");
    // Advancing 0 ms runs tasks already due; the restore became due when the field read the
    // clipboard, since the 100 ms delay had long passed.
    mainQueue.advance(milliseconds(0));
    EXPECT_EQ(pasteboard.contents, "orig") << "given back once the paste has read it";

    // A paste that never reads: the clipboard is given back after two seconds all the same.
    inserter().insertText("unread");
    mainQueue.advance(milliseconds(1999));
    EXPECT_EQ(pasteboard.contents, "unread");
    mainQueue.advance(milliseconds(1));
    EXPECT_EQ(pasteboard.contents, "orig");
    // No delayed task is left once the clipboard is back, so no later restore can fire.
    EXPECT_EQ(mainQueue.delayedCount(), 0u);
}

// A clipboard manager (or any other reader) takes every new clipboard at once: only
// the paste's own application reading it lets the clipboard go back before 2 s.
TEST_F(PasteTest, OnlyThePasteTargetsReadCountsAsThePaste) {
    // Each case has a read that must not count. It comes from another process or an unknown
    // process, or the field's own process is unknown, so no read can be matched to the paste.
    struct Case {
        const char* name;
        std::optional<std::int32_t> otherReader;  // reads the lent text at once
        std::optional<std::int32_t> fieldProcess;  // as the field's accessibility reports it
    };
    const Case cases[] = {
        {"a clipboard manager of another process", 4242, 100},
        {"a reader whose process is not known", std::nullopt, 100},
        {"a paste target whose process is not known", 4242, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pasteReadsAtOnce = false;
        // With fieldProcess empty the paste target cannot be identified, which leaves only the 2 s
        // limit.
        field->pid = c.fieldProcess;
        pasteboard.setString("orig");
        inserter().insertText("dictated");
        // The other reader gets the dictated text, but the clipboard must not be given back
        // because of that read.
        EXPECT_EQ(pasteboard.serveTextRequest(c.otherReader), "dictated");
        mainQueue.advance(milliseconds(700));
        EXPECT_EQ(pasteboard.contents, "dictated") << "given back before the paste read it";
        if (auto text = pasteboard.serveTextRequest(c.fieldProcess)) field->typeAtCaret(*text);
        EXPECT_EQ(std::get<std::string>(*field->attributeValue(AXAttribute::value)), "dictated");
        mainQueue.advance(milliseconds(0));
        if (c.fieldProcess) {
            EXPECT_EQ(pasteboard.contents, "orig") << "given back once the paste has read it";
        } else {
            EXPECT_EQ(pasteboard.contents, "dictated") << "no read is known to be the paste's";
            // 700 ms plus 1300 ms reaches the 2 s limit.
            mainQueue.advance(milliseconds(1300));
            EXPECT_EQ(pasteboard.contents, "orig") << "given back after 2 s";
        }
        EXPECT_EQ(mainQueue.delayedCount(), 0u);
        // The field is reused across cases, so its text and selection are reset to keep each value
        // check to one insertion.
        field->textModel->text.clear();
        field->textModel->selection = {0, 0};
    }
}

// The first paste is at 0 ms and the second at 50 ms. The restore must wait for the second paste,
// which falls due at 150 ms, and must put back "orig", not "first".
TEST_F(PasteTest, TwoPastesWithinTheRestoreDelayEndWithTheUsersClipboard) {
    pasteboard.setString("orig");
    inserter().insertText("first");
    mainQueue.advance(milliseconds(50));
    inserter().insertText("second");
    EXPECT_EQ(std::get<std::string>(*field->attributeValue(AXAttribute::value)), "firstsecond");
    // At 110 ms, after the first paste's 100 ms due time.
    mainQueue.advance(milliseconds(60));
    EXPECT_EQ(pasteboard.contents, "second") << "the restore waits for the later paste";
    // At 150 ms, 100 ms after the second paste.
    mainQueue.advance(milliseconds(40));
    EXPECT_EQ(pasteboard.contents, "orig");
    EXPECT_EQ(mainQueue.delayedCount(), 0u);
    // Nothing later overwrites the restored clipboard.
    mainQueue.advance(milliseconds(500));
    EXPECT_EQ(pasteboard.contents, "orig");
}

// Each failure throws insertionFailed yet leaves the clipboard as it was, declared types included.
// The first two cases restore at once, and the reported paste failure restores after the 100 ms
// delay.
TEST_F(PasteTest, FailuresRestoreTheClipboardAndThrow) {
    struct Case {
        const char* name;
        std::function<void(PasteTest&)> setUp;
        Duration restoredAfter;
        std::optional<std::string> string;
        std::vector<std::string> declared;
    };
    const Case cases[] = {
        {.name = "no paste action, clipboard held a string",
         .setUp =
             [](PasteTest& t) {
                 t.field->actions = std::vector<std::string>{"AXPress"};
                 t.pasteboard.setString("orig");
             },
         .restoredAfter = Duration{0},
         .string = "orig",
         .declared = {}},
        {.name = "no action list, empty clipboard",
         .setUp =
             [](PasteTest& t) {
                 t.field->actions.reset();
                 t.pasteboard.contents.reset();
                 t.pasteboard.declared.clear();
             },
         .restoredAfter = Duration{0},
         .string = std::nullopt,
         .declared = {}},
        {.name = "paste reported failure, clipboard held an image",
         .setUp =
             [](PasteTest& t) {
                 t.pasteSucceeds = false;
                 t.pasteboard.contents.reset();
                 t.pasteboard.declared = std::vector<std::string>{"image/png"};
             },
         .restoredAfter = milliseconds(100),
         .string = std::nullopt,
         .declared = std::vector<std::string>{"image/png"}},
    };
    for (const auto& c : cases) {
        // Reset first, since a case's setUp may turn it off. Other changes a setUp makes to the
        // shared field, such as its action list, stay for the cases after it.
        pasteSucceeds = true;
        c.setUp(*this);
        try {
            inserter().insertText("dictated");
            // Reaching here means insertText returned instead of throwing.
            ADD_FAILURE() << c.name;
        } catch (const TextInsertionError& error) {
            EXPECT_EQ(error.kind, TextInsertionError::Kind::insertionFailed) << c.name;
        }
        mainQueue.advance(c.restoredAfter);
        // std::nullopt when the clipboard held no string; declared lists the clipboard's declared
        // types, here at most an image type.
        EXPECT_EQ(pasteboard.contents, c.string) << c.name;
        EXPECT_EQ(pasteboard.declared, c.declared) << c.name;
        EXPECT_EQ(mainQueue.delayedCount(), 0u) << c.name;
    }
    // The fixture's log gathers lines from all three cases.
    EXPECT_TRUE(log.contains("Event-based insertion path failed"));
}

}  // namespace
}  // namespace tandrel::testing
