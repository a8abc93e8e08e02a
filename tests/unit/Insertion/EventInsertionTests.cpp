#include <functional>

#include "InsertionFixture.h"

namespace tandrel::testing {
namespace {

using EventInsertionTest = InsertionFixture;
using Journal = std::vector<std::string>;

TEST_F(EventInsertionTest, PlaceholdersApplicationRulesAndContainerRolesTakeTheEventPath) {
    struct Case {
        const char* name;
        std::function<void(FakeAccessibilityElement&, RunningApplication&)> setUp;
        bool eventPath;
    };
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
        journal.entries.clear();
        keystrokes.typed.clear();
        auto field = FakeAccessibilityElement::makeTextField("f", "draft", 5);
        focus(field);
        c.setUp(*field, applications.running[100]);
        inserter().insertText("hi");
        EXPECT_EQ(journal.contains("type hi "), c.eventPath) << c.name;
        EXPECT_EQ(journal.contains("set AXSelectedText"), !c.eventPath) << c.name;
    }
    EXPECT_TRUE(log.contains("eventPath=true placeholder=Message #general"));
    EXPECT_TRUE(log.contains("Inserted via event-based strategy unicodeTyping"));
}

TEST_F(EventInsertionTest, TypesWithTheStrategyOfTheApplication) {
    struct Case {
        const char* name;
        std::string bundle, appName;
        bool newline;
        std::string text;
        long long selectionLength;
        Journal expected;
        const char* strategy;
    };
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
        ScopedLogCapture capture;
        journal.entries.clear();
        auto field = FakeAccessibilityElement::makeTextField("f", "abcdef", 0);
        field->textModel->selection = {0, c.selectionLength};
        focus(field, 100, c.appName, c.bundle);
        settings.setAppendNewlineAfterInsertion(c.newline);
        inserter().insertText(c.text);
        EXPECT_EQ(journal.entries, c.expected) << c.name;
        EXPECT_TRUE(capture.contains(std::string("Inserted via event-based strategy ") + c.strategy)) << c.name;
    }
}

TEST_F(EventInsertionTest, EmptyTextWithSubmitPressesReturnAtOnce) {
    auto field = FakeAccessibilityElement::makeTextField("f", "", 0);
    focus(field, 100, "Discord", "");
    settings.setAppendSpaceAfterInsertion(false);
    settings.setAppendNewlineAfterInsertion(true);
    inserter().insertText("");
    EXPECT_EQ(journal.entries, Journal{"key return"});
}

class PasteTest : public InsertionFixture {
public:
    PasteTest() {
        field = FakeAccessibilityElement::makeTextField("f", "", 0);
        field->set(AXAttribute::placeholderValue, std::string("Say something"));
        field->actions = std::vector<std::string>{"AXPaste"};
        field->onAction = [this](std::string_view action) {
            if (action == AXAction::paste && pasteboard.contents) field->typeAtCaret(*pasteboard.contents);
            return pasteSucceeds;
        };
        focus(field);
        keystrokes.failTyping = true;
        settings.setAppendSpaceAfterInsertion(false);
    }

    FakeElementRef field;
    bool pasteSucceeds = true;
};

TEST_F(PasteTest, PastesWhenTypingFailsAndRestoresTheClipboardAfterATenthOfASecond) {
    pasteboard.setString("orig");
    inserter().insertText("dictated");
    EXPECT_EQ(std::get<std::string>(*field->attributeValue(AXAttribute::value)), "dictated");
    EXPECT_EQ(pasteboard.contents, "dictated");
    EXPECT_TRUE(log.contains("Inserted via AXPaste action"));

    mainQueue.advance(milliseconds(99));
    EXPECT_EQ(pasteboard.contents, "dictated");
    mainQueue.advance(milliseconds(1));
    EXPECT_EQ(pasteboard.contents, "orig");
}

TEST_F(PasteTest, TwoPastesWithinTheRestoreDelayEndWithTheUsersClipboard) {
    pasteboard.setString("orig");
    inserter().insertText("first");
    mainQueue.advance(milliseconds(50));
    inserter().insertText("second");
    EXPECT_EQ(std::get<std::string>(*field->attributeValue(AXAttribute::value)), "firstsecond");
    mainQueue.advance(milliseconds(60));
    EXPECT_EQ(pasteboard.contents, "second") << "the restore waits for the later paste";
    mainQueue.advance(milliseconds(40));
    EXPECT_EQ(pasteboard.contents, "orig");
    EXPECT_EQ(mainQueue.delayedCount(), 0u);
    mainQueue.advance(milliseconds(500));
    EXPECT_EQ(pasteboard.contents, "orig");
}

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
        pasteSucceeds = true;
        c.setUp(*this);
        try {
            inserter().insertText("dictated");
            ADD_FAILURE() << c.name;
        } catch (const TextInsertionError& error) {
            EXPECT_EQ(error.kind, TextInsertionError::Kind::insertionFailed) << c.name;
        }
        mainQueue.advance(c.restoredAfter);
        EXPECT_EQ(pasteboard.contents, c.string) << c.name;
        EXPECT_EQ(pasteboard.declared, c.declared) << c.name;
        EXPECT_EQ(mainQueue.delayedCount(), 0u) << c.name;
    }
    EXPECT_TRUE(log.contains("Event-based insertion path failed"));
}

}  // namespace
}  // namespace tandrel::testing
