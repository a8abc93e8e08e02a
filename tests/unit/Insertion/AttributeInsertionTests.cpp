/*
 * Tests text insertion through accessibility attributes against fake elements, using the fixture's
 * focus, settings, journal, sleeper, keystrokes and log. Each test focuses a fake field, calls
 * inserter().insertText and then checks the field's resulting value along with the journal of
 * sets, sleeps, activations, actions and typed keys, which records the order of attempts. The
 * first test runs a table of cases through one loop, clearing the journal before each so every
 * case sees only its own entries. Later tests cover the fallback chain that ends in typing,
 * logging of the target line, the errors thrown before any write, and decoding of selected-range
 * values.
 */
#include <functional>

#include "InsertionFixture.h"

namespace tandrel::testing {
namespace {

using AttributeInsertionTest = InsertionFixture;
using Journal = std::vector<std::string>;

// Expected journal when the first AXSelectedText write already gives the expected value: that one
// set and two 50 ms sleeps, with no further attempt.
const Journal attempt1Verified{"set AXSelectedText", "sleep 50ms", "sleep 50ms"};

// The payload is always "X", and the space and newline settings append to it, as the expected
// texts show: with the caret at 5 in "hello world" and space on, "hello" + "X " + " world" gives
// "helloX  world".
TEST_F(AttributeInsertionTest, WritesThePayloadAtTheCaretAndVerifiesIt) {
    struct Case {
        const char* name;
        std::function<FakeElementRef()> makeField;
        bool space, newline;
        std::string expectedText;
        Journal expectedJournal;
    };
    const Case cases[] = {
        {.name = "caret inside the text",
         .makeField = [] { return FakeAccessibilityElement::makeTextField("f", "hello world", 5); },
         .space = true,
         .newline = false,
         .expectedText = "helloX  world",
         .expectedJournal = attempt1Verified},
        {.name = "empty field",
         .makeField = [] { return FakeAccessibilityElement::makeTextField("f", "", 0); },
         .space = false,
         .newline = false,
         .expectedText = "X",
         .expectedJournal = attempt1Verified},
        {.name = "both appends",
         .makeField = [] { return FakeAccessibilityElement::makeTextField("f", "", 0); },
         .space = true,
         .newline = true,
         .expectedText = "X \n",
         .expectedJournal = attempt1Verified},
        {.name = "caret counted in Characters",
         .makeField = [] { return FakeAccessibilityElement::makeTextField("f", "👍🏽ü", 1); },
         .space = false,
         .newline = false,
         .expectedText = "👍🏽Xü",
         .expectedJournal = attempt1Verified},
        {.name = "one selected Character is replaced",
         .makeField =
             [] {
                 // Selection {0, 1} covers the single "h", so it is replaced: "X " followed by
                 // "ello" gives "X ello" on the first attempt.
                 auto f = FakeAccessibilityElement::makeTextField("f", "hello", 0);
                 f->textModel->selection = {0, 1};
                 return f;
             },
         .space = true,
         .newline = false,
         .expectedText = "X ello",
         .expectedJournal = attempt1Verified},
        {.name = "a longer selection stays after the payload",
         .makeField =
             [] {
                 // A five-character selection is not replaced; the expected journal shows a second
                 // attempt through AXValue and AXSelectedTextRange after the first write, leaving
                 // "hello world" after "X ".
                 auto f = FakeAccessibilityElement::makeTextField("f", "hello world", 0);
                 f->textModel->selection = {0, 5};
                 return f;
             },
         .space = true,
         .newline = false,
         .expectedText = "X hello world",
         .expectedJournal = {"set AXSelectedText", "sleep 50ms", "sleep 50ms", "set AXValue", "set AXSelectedTextRange",
                             "sleep 100ms", "sleep 50ms"}},
        {.name = "no range: first occurrence of the selected text",
         .makeField =
             [] {
                 // With AXSelectedTextRange unreadable, the position comes from the selected text:
                 // selection {2, 2} is "lo", whose first occurrence in "lolo" is at 0, so the
                 // caret is set there first and X lands at the start.
                 auto f = FakeAccessibilityElement::makeTextField("f", "lolo", 0);
                 f->textModel->selection = {2, 2};
                 f->unreadable.insert("AXSelectedTextRange");
                 return f;
             },
         .space = false,
         .newline = false,
         .expectedText = "Xlolo",
         .expectedJournal = {"set AXSelectedTextRange", "set AXSelectedText", "sleep 50ms", "sleep 50ms"}},
        {.name = "insertion point beyond the end is clamped",
         .makeField =
             [] {
                 // The insertion point 50 lies past the length 10 and is clamped to the end, so
                 // the result is "0123456789X".
                 auto f = FakeAccessibilityElement::makeTextField("f", "0123456789", 3);
                 f->unreadable.insert("AXSelectedTextRange");
                 f->set(AXAttribute::insertionPoint, 50LL);
                 return f;
             },
         .space = false,
         .newline = false,
         .expectedText = "0123456789X",
         .expectedJournal = {"set AXSelectedTextRange", "set AXSelectedText", "sleep 50ms", "sleep 50ms"}},
        {.name = "unreadable value: the payload becomes the value",
         .makeField =
             [] {
                 // A bare element has no readable value, so the payload alone becomes the value,
                 // written through AXValue and then AXSelectedTextRange with a 100 ms sleep.
                 auto f = FakeAccessibilityElement::make("f", "AXTextField");
                 return f;
             },
         .space = false,
         .newline = false,
         .expectedText = "X",
         .expectedJournal = {"set AXValue", "set AXSelectedTextRange", "sleep 100ms", "sleep 50ms"}},
    };
    // The fixture is shared by all cases, so the journal is cleared and both append settings are
    // written anew on every pass.
    for (const auto& c : cases) {
        journal.entries.clear();
        auto field = c.makeField();
        focus(field);
        settings.setAppendSpaceAfterInsertion(c.space);
        settings.setAppendNewlineAfterInsertion(c.newline);
        inserter().insertText("X");
        auto value = field->attributeValue(AXAttribute::value);
        ASSERT_TRUE(value) << c.name;
        EXPECT_EQ(std::get<std::string>(*value), c.expectedText) << c.name;
        EXPECT_EQ(journal.entries, c.expectedJournal) << c.name;
        // No case falls back to typing keystrokes.
        EXPECT_TRUE(keystrokes.typed.empty()) << c.name;
    }
}

TEST_F(AttributeInsertionTest, AFieldThatTakesNothingGetsEveryAttemptAndThenFails) {
    auto field = FakeAccessibilityElement::makeTextField("f", "abc", 3);
    // Both attribute writes fail and AXFocused reads false, so the inserter goes on to activate
    // process 55, set focus, press and type; with no keystroke target set, typing leaves the field
    // unchanged and insertionFailed is thrown.
    field->failingSets = {"AXSelectedText", "AXValue"};
    field->set(AXAttribute::focused, false);
    // Only AXPress appears in the expected journal, so AXShowMenu is never performed.
    field->actions = std::vector<std::string>{"AXPress", "AXShowMenu"};
    focus(field, 55);
    settings.setAppendSpaceAfterInsertion(false);

    try {
        inserter().insertText("X");
        FAIL() << "nothing thrown";
    } catch (const TextInsertionError& error) {
        EXPECT_EQ(error.kind, TextInsertionError::Kind::insertionFailed);
    }
    // Order of attempts: selected text, value, activating the process and setting focus, the press
    // action, then typing followed by a 200 ms sleep.
    const Journal expected{"set AXSelectedText", "set AXValue",    "activate 55", "sleep 50ms", "set AXFocused",
                           "sleep 100ms",        "action AXPress", "sleep 50ms",  "type X",     "sleep 200ms",
                           "sleep 50ms"};
    EXPECT_EQ(journal.entries, expected);
    EXPECT_EQ(keystrokes.typed, std::vector<std::string>{"X"});
    EXPECT_TRUE(log.contains("[ERROR] [Insertion] "));
    EXPECT_TRUE(log.contains("Failed to insert text: all methods failed"));
}

// The ignored sets report success without changing the field, so every attribute attempt misses
// and only typing, routed to the field by keystrokes.target, changes it: caret 1 in "abc" gives
// "a" + "X " + "bc".
TEST_F(AttributeInsertionTest, TypingIsTheLastAttemptAndIsVerifiedToo) {
    auto field = FakeAccessibilityElement::makeTextField("f", "abc", 1);
    field->ignoredSets = {"AXSelectedText", "AXValue", "AXSelectedTextRange"};
    focus(field);
    keystrokes.target = field;
    inserter().insertText("X");
    EXPECT_EQ(std::get<std::string>(*field->attributeValue(AXAttribute::value)), "aX bc");
    // The sleeps of all attempts add up to 550 ms.
    EXPECT_EQ(sleeper.total(), milliseconds(50 + 50 + 100 + 50 + 50 + 200 + 50));
    EXPECT_FALSE(journal.contains("set AXFocused")) << "AXFocused unreadable: not set";
}

// A successful insertion logs exactly one line, the INFO line that describes the target.
TEST_F(AttributeInsertionTest, LogsTheTargetLineOnceAndNothingOnSuccess) {
    auto field = FakeAccessibilityElement::makeTextField("f", "", 0);
    focus(field, 100, "Editor", "org.example.editor");
    inserter().insertText("hi");
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[INFO] [Insertion] "), std::string::npos);
    EXPECT_NE(lines[0].find(" - Insertion target app=Editor bundle=org.example.editor role=AXTextField "
                            "eventPath=false placeholder=<none>"),
              std::string::npos)
        << lines[0];

    // Removing the focused application and the field's role makes each of those fields print as
    // <unknown>.
    accessibility.systemWide->attributes.erase(std::string(AXAttribute::focusedApplication));
    field->attributes.erase(std::string(AXAttribute::role));
    inserter().insertText("hi");
    EXPECT_TRUE(
        log.contains(" - Insertion target app=<unknown> bundle=<unknown> role=<unknown> eventPath=false "
                     "placeholder=<none>"));
}

// Trust is checked first and gives accessibilityNotGranted; once trusted, with nothing focused,
// noFocusedElement follows; neither path writes anything, so the journal stays empty.
TEST_F(AttributeInsertionTest, NotTrustedOrNoElementThrowsBeforeWritingAnything) {
    trust.trusted = false;
    try {
        inserter().insertText("X");
        FAIL();
    } catch (const TextInsertionError& error) {
        EXPECT_EQ(error.kind, TextInsertionError::Kind::accessibilityNotGranted);
    }
    trust.trusted = true;
    try {
        inserter().insertText("X");
        FAIL();
    } catch (const TextInsertionError& error) {
        EXPECT_EQ(error.kind, TextInsertionError::Kind::noFocusedElement);
    }
    EXPECT_TRUE(log.contains("No focused text element found"));
    EXPECT_TRUE(journal.entries.empty());
}

// Only a range value, or a dictionary whose location and length are both integers, decodes; a
// double length, a missing key, a string that looks like a range, or no value all give nullopt.
TEST(SelectedRange, DecodesRangeValuesAndIntegerDictionariesOnly) {
    EXPECT_EQ(extractSelectedRange(AttributeValue(AccessibilityRange{3, 2})), (AccessibilityRange{3, 2}));
    EXPECT_EQ(extractSelectedRange(AttributeValue(AttributeDictionary{{"location", 4LL}, {"length", 0LL}})),
              (AccessibilityRange{4, 0}));
    EXPECT_EQ(extractSelectedRange(AttributeValue(AttributeDictionary{{"location", 4LL}, {"length", 1.0}})),
              std::nullopt);
    EXPECT_EQ(extractSelectedRange(AttributeValue(AttributeDictionary{{"location", 4LL}})), std::nullopt);
    EXPECT_EQ(extractSelectedRange(AttributeValue(std::string("{3, 2}"))), std::nullopt);
    EXPECT_EQ(extractSelectedRange(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace tandrel::testing
