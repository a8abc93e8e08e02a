/*
 * Tests LiveTranscriptEditing, which shows committed recognised text and a provisional tail as one
 * UTF-16 string and lets the user edit only the committed part. The Editor helper replays what a
 * text view does. changeFor maps an action and a selection to a TextChange, and shouldChange
 * accepts or refuses it. The view then applies the change, and textDidChange returns the committed
 * text to report. update builds the displayed string and selection from new texts and returns
 * nothing when they match what is shown. undo and redo hand back changes that the view must apply
 * in the same way.
 */
#include <gtest/gtest.h>

#include "UI/LiveTranscriptEditing.h"

using namespace tandrel;

namespace {

// A 12-unit committed text and a 4-unit provisional text: "Hello world. next".
constexpr const char* committed = "Hello world.";
// The display is the committed text, one separating space at index 12, and the provisional text
// from index 13.
constexpr const char* provisional = "next";

struct Editor {
    LiveTranscriptEditing editing;
    std::vector<std::string> reported;

    // The returned display is ignored, so viewText below is set by hand to the same string.
    Editor() { editing.update(committed, provisional, {}, false); }

    // One user action as the view performs it: the gate, then the change and its report.
    bool perform(EditAction action, TextRange selection, std::u16string_view inserted = {}) {
        auto change = changeFor(action, selection, editing.text(), inserted);
        // Only typing is flagged to the gate, and the undo test shows that consecutive typed
        // characters undo as one step.
        if (!change || !editing.shouldChange(*change, action == EditAction::type)) return false;
        applyAndReport(*change);
        return true;
    }
    bool undo() {
        auto change = editing.undo();
        if (change) applyAndReport(*change);
        return change.has_value();
    }
    bool redo() {
        auto change = editing.redo();
        if (change) applyAndReport(*change);
        return change.has_value();
    }
    // Applies the change to a copy of the view text, as the view would, then reports it. The model
    // learns the result only through textDidChange.
    void applyAndReport(const TextChange& change) {
        auto text = viewText;
        text.replace(static_cast<std::size_t>(change.range.location), static_cast<std::size_t>(change.range.length),
                     change.replacement);
        viewText = text;
        reported.push_back(editing.textDidChange(viewText));
    }
    // Must equal committed plus a space plus provisional, which is the text update builds in the
    // constructor.
    std::u16string viewText = u"Hello world. next";
};

// A caret is an empty range at an offset counted in UTF-16 units.
TextRange caret(int at) { return {.location = at, .length = 0}; }
TextRange selection(int at, int length) { return {.location = at, .length = length}; }

TEST(LiveTranscriptEditGate, EveryWayInAtTheCommittedTextsInsideEndAndTail) {
    struct Case {
        const char* name;
        EditAction action;
        TextRange selection;
        std::u16string inserted;
        bool undoAfterwards;
        std::optional<std::string> reported;  // none: refused, nothing reported
        int committedLength;
    };
    // An edit is allowed only inside the committed text, 0..12, and inserting at its end is
    // allowed too. Touching the space at 12, or anything from 13 on, is refused. So Backspace at
    // 12 removes the full stop at 11 and is allowed, while Delete at 12 would remove the space.
    // committedLength then moves by the net change: pasting three units over two gives 13.
    const Case cases[] = {
        {"type at 3", EditAction::type, caret(3), u"x", false, "Helxlo world.", 13},
        {"type at 12", EditAction::type, caret(12), u"x", false, "Hello world.x", 13},
        {"type at 13", EditAction::type, caret(13), u"x", false, std::nullopt, 12},
        {"Delete at 3", EditAction::deleteForward, caret(3), u"", false, "Helo world.", 11},
        {"Delete at 12 (the space)", EditAction::deleteForward, caret(12), u"", false, std::nullopt, 12},
        {"Delete at 13", EditAction::deleteForward, caret(13), u"", false, std::nullopt, 12},
        {"Backspace at 3", EditAction::backspace, caret(3), u"", false, "Helo world.", 11},
        {"Backspace at 12", EditAction::backspace, caret(12), u"", false, "Hello world", 11},
        {"Backspace at 13 (the space)", EditAction::backspace, caret(13), u"", false, std::nullopt, 12},
        {"paste over 3..5", EditAction::paste, selection(3, 2), u"XYZ", false, "HelXYZ world.", 13},
        {"paste over 10..12", EditAction::paste, selection(10, 2), u"!", false, "Hello worl!", 11},
        {"paste over 12..14", EditAction::paste, selection(12, 2), u"XYZ", false, std::nullopt, 12},
        {"paste over 13..15", EditAction::paste, selection(13, 2), u"XYZ", false, std::nullopt, 12},
        {"drop at 3", EditAction::drop, caret(3), u"ab", false, "Helablo world.", 14},
        {"drop at 12", EditAction::drop, caret(12), u"ab", false, "Hello world.ab", 14},
        {"drop at 13", EditAction::drop, caret(13), u"ab", false, std::nullopt, 12},
        {"cut 3..5", EditAction::cut, selection(3, 2), u"", false, "Hel world.", 10},
        {"cut 12..14", EditAction::cut, selection(12, 2), u"", false, std::nullopt, 12},
        {"cut 13..15", EditAction::cut, selection(13, 2), u"", false, std::nullopt, 12},
        {"undo typing at 3", EditAction::type, caret(3), u"x", true, "Hello world.", 12},
        {"undo typing at 12", EditAction::type, caret(12), u"x", true, "Hello world.", 12},
        {"undo refused typing at 13", EditAction::type, caret(13), u"x", true, std::nullopt, 12},
        {"input method at 3", EditAction::inputMethodCommit, caret(3), u"\u00e9", false, "Hel\u00e9lo world.", 13},
        {"input method at 12", EditAction::inputMethodCommit, caret(12), u"\u00e9", false, "Hello world.\u00e9", 13},
        {"input method at 13", EditAction::inputMethodCommit, caret(13), u"\u00e9", false, std::nullopt, 12},
    };
    for (const auto& c : cases) {
        Editor editor;
        bool allowed = editor.perform(c.action, c.selection, c.inserted);
        // Undo runs even after a refused edit, and there it must find nothing to undo.
        if (c.undoAfterwards) editor.undo();
        EXPECT_EQ(allowed, c.reported.has_value()) << c.name;
        if (c.reported) {
            ASSERT_FALSE(editor.reported.empty()) << c.name;
            EXPECT_EQ(editor.reported.back(), *c.reported) << c.name;
        } else {
            EXPECT_TRUE(editor.reported.empty()) << c.name;
            // A refusal leaves both the model's text and the view untouched.
            EXPECT_EQ(editor.editing.text(), u"Hello world. next") << c.name << ": text unchanged";
        }
        EXPECT_EQ(editor.editing.committedLength(), c.committedLength) << c.name;
        EXPECT_TRUE(std::u16string_view(editor.viewText).ends_with(u" next")) << c.name << ": provisional kept";
    }
}

TEST(LiveTranscriptEditGate, PositionsAreUtf16UnitsAndSurrogatePairsGoWhole) {
    LiveTranscriptEditing editing;
    // The emoji takes two UTF-16 units, so the committed length is 4 and the display a, pair, b,
    // space, x is 6 units long.
    auto display = editing.update("a\U0001F600b", "x", {}, false);  // a, one emoji (2 units), b
    ASSERT_TRUE(display);
    EXPECT_EQ(display->committedLength, 4);
    EXPECT_EQ(display->text.size(), 6u);
    // Backspace at 3 sits just after the pair and removes both of its units, range 1..3, never
    // half a surrogate pair.
    auto change = changeFor(EditAction::backspace, caret(3), display->text);
    ASSERT_TRUE(change);
    EXPECT_EQ(change->range, selection(1, 2));
    ASSERT_TRUE(editing.shouldChange(*change));
    // The view now shows "ab x", and the committed text reported back is "ab" in UTF-8.
    EXPECT_EQ(editing.textDidChange(u"ab x"), "ab");
    // Backspace at the start, Delete at the end and cut with an empty selection each produce no
    // change at all.
    EXPECT_EQ(changeFor(EditAction::backspace, caret(0), u"ab"), std::nullopt);
    EXPECT_EQ(changeFor(EditAction::deleteForward, caret(2), u"ab"), std::nullopt);
    EXPECT_EQ(changeFor(EditAction::cut, caret(1), u"ab"), std::nullopt);
}

TEST(LiveTranscriptEditing, UpdatesBuildTheStringAndKeepTheSelection) {
    LiveTranscriptEditing editing;
    auto both = editing.update("Hello world.", "one two", {}, false);
    ASSERT_TRUE(both);
    EXPECT_EQ(both->text, u"Hello world. one two");
    EXPECT_EQ(both->committedLength, 12);
    // Identical texts return nothing, whatever selection or focus is given, so the view is not
    // rebuilt.
    EXPECT_EQ(editing.update("Hello world.", "one two", selection(0, 5), true), std::nullopt) << "same texts";

    // The separating space appears only when both parts are non-empty.
    auto onlyProvisional = editing.update("", "one", {}, false);
    EXPECT_EQ(onlyProvisional->text, u"one") << "no leading space";
    auto onlyCommitted = editing.update("done", "", {}, false);
    EXPECT_EQ(onlyCommitted->text, u"done") << "no trailing space";

    // A focused caret at the end of the committed part stays at its end.
    editing.update("Hello world.", "", {}, false);
    // The caret at 12 was at the old committed end and the view is focused, so it follows the end
    // to 26, the new committed length.
    auto grown = editing.update("Hello world. And more text", "", caret(12), true);
    EXPECT_EQ(grown->selection, caret(26));
    // Unfocused, it keeps its offset.
    auto unfocused = editing.update("Hello world. And more text!", "", caret(25), false);
    EXPECT_EQ(unfocused->selection, caret(25));
    // Other selections keep their offsets, clamped to the new length.
    EXPECT_EQ(editing.update("Hello world. And more text!!", "", selection(0, 5), true)->selection, selection(0, 5));
    // A selection reaching past the 3-unit text is cut to 0..3, and one starting past 4 becomes a
    // caret at 4.
    EXPECT_EQ(editing.update("abc", "", selection(0, 5), true)->selection, selection(0, 3));
    EXPECT_EQ(editing.update("abcd", "", selection(7, 2), false)->selection, caret(4));
}

TEST(LiveTranscriptEditing, TheModelEchoingAnEditDoesNotRebuild) {
    Editor editor;
    ASSERT_TRUE(editor.perform(EditAction::type, caret(5), u","));
    EXPECT_EQ(editor.reported.back(), "Hello, world.");
    // The model echoes the edited text with the same provisional text, which matches what is
    // shown, so nothing is rebuilt and the view keeps its caret.
    EXPECT_EQ(editor.editing.update("Hello, world.", provisional, caret(6), true), std::nullopt);
}

TEST(LiveTranscriptEditing, UndoCoversTheUsersEditsWhileRecognisedTextIsOnlyAppended) {
    Editor editor;
    editor.perform(EditAction::type, caret(0), u"O");
    editor.perform(EditAction::type, caret(1), u"h");
    editor.perform(EditAction::type, caret(2), u" ");
    EXPECT_EQ(editor.reported.back(), "Oh Hello world.");
    // Recognised text appended behind: the history stays.
    auto display = editor.editing.update("Oh Hello world. More", "", caret(20), false);
    ASSERT_TRUE(display);
    editor.viewText = display->text;
    // The three typed characters form one run, so a single undo removes "Oh ".
    ASSERT_TRUE(editor.undo()) << "the typing run undoes as one";
    EXPECT_EQ(editor.reported.back(), "Hello world. More");
    ASSERT_TRUE(editor.redo());
    EXPECT_EQ(editor.reported.back(), "Oh Hello world. More");
    ASSERT_TRUE(editor.undo());
    // After the run is undone, no older user edit is left.
    EXPECT_FALSE(editor.undo()) << "nothing older";

    // A rewrite of earlier text forgets the history.
    editor.perform(EditAction::cut, selection(0, 6), u"");
    EXPECT_TRUE(editor.editing.canUndo());
    display = editor.editing.update("Completely different", "", {}, false);
    editor.viewText = display->text;
    EXPECT_FALSE(editor.editing.canUndo());
    EXPECT_FALSE(editor.undo());
}

}  // namespace
