/*
 * Tests the editing layer behind the live transcript view, where a committed part the user may
 * edit is followed by a space and a guarded provisional tail. The Editor fixture plays the view.
 * It turns an action into a change with changeFor, asks allows about that change's range, applies
 * the change to its own viewText, then reports it through textChanged, applying any revert and
 * keeping any committed text reported back. New recognised texts arrive through update or the
 * pending-texts calls as a display change that the fixture applies, so viewText must keep matching
 * text(). Undo and redo come back from the editing object as changes applied with history origin.
 */
#include <gtest/gtest.h>

#include "Live/LiveTranscriptEditing.h"

using namespace tandrel;

namespace {

// A 12-unit committed text and a 4-unit provisional text: "Hello world. next".
constexpr const char* committed = "Hello world.";
constexpr const char* provisional = "next";

// Stands in for the text view: viewText is the view's own string and stays in step only because
// every change handed out is applied to it, and reported collects each committed text that
// textChanged hands back for the model.
struct Editor {
    LiveTranscriptEditing editing;
    std::vector<std::string> reported;

    // Starts from committed "Hello world." and provisional "next", the same string viewText holds
    // below, so the display change this update returns is dropped.
    Editor() { editing.update(committed, provisional, {}, false); }

    // One user action as the view performs it: the gate, then the change and its report.
    bool perform(EditAction action, TextRange selection, std::u16string_view inserted = {}) {
        // changeFor turns the action, the selection and the inserted units into a range and
        // replacement in the current text, and gives nothing when there is nothing to act on, such
        // as backspace at 0.
        auto change = changeFor(action, selection, editing.text(), inserted);
        // The gate is asked before anything is applied, so a refused action leaves both viewText
        // and reported untouched.
        if (!change || !editing.allows(change->range)) return false;
        // Only typing carries the typing origin, which lets a run of typed units undo as one step
        // in the history test at the end.
        applyAndReport(*change, action == EditAction::type ? ChangeOrigin::typing : ChangeOrigin::edit);
        return true;
    }
    bool undo() {
        auto change = editing.undo();
        // An undo comes back as an ordinary change; the history origin tells textChanged that this
        // change is not a new user edit.
        if (change) applyAndReport(*change, ChangeOrigin::history);
        return change.has_value();
    }
    bool redo() {
        auto change = editing.redo();
        if (change) applyAndReport(*change, ChangeOrigin::history);
        return change.has_value();
    }
    // A change the view's text went through without asking first (an accessibility
    // call): applied, then reported; a refusal is taken back.
    void applyAndReport(const TextChange& change, ChangeOrigin origin = ChangeOrigin::edit) {
        // The view's text changes first and the editing object hears of it afterwards; the revert,
        // when present, puts the view back, and committedText is present only when the committed
        // part really changed.
        apply(change);
        auto outcome = editing.textChanged(change, origin);
        if (outcome.revert) apply(*outcome.revert);
        if (outcome.committedText) reported.push_back(*outcome.committedText);
    }
    void apply(const TextChange& change) {
        // Ranges count UTF-16 units, the same units that index a std::u16string, so replace can
        // take them as they are.
        viewText.replace(static_cast<std::size_t>(change.range.location), static_cast<std::size_t>(change.range.length),
                         change.replacement);
    }
    // New texts, applied to the view's text as the view applies them.
    void show(const std::string& committedText, const std::string& provisionalText, TextRange selection = {}) {
        // update gives nothing when nothing needs showing; otherwise the change covers only the
        // changed end of the string, which is why applying it must reproduce text().
        if (auto display = editing.update(committedText, provisionalText, selection, false)) apply(display->change);
        ASSERT_EQ(viewText, editing.text()) << "the view's text follows the changes";
    }
    std::u16string viewText = u"Hello world. next";
};

// A caret is an empty range at a position; selection gives location and length.
TextRange caret(int at) { return {.location = at, .length = 0}; }
TextRange selection(int at, int length) { return {.location = at, .length = length}; }

// The committed text spans units 0..12, 12 is the space before "next" and the tail starts at 13.
// Inserting at 12 appends to the committed part and is allowed, while inserting at 13 is refused.
// Backspace at 12 removes unit 11 (the full stop) and is allowed, but Delete at 12 and Backspace
// at 13 would both remove the space and are refused. committedLength follows the edit: pasting
// "XYZ" over 3..5 gives 12 − 2 + 3 = 13.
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
    // A fresh Editor for each case keeps one case's edit from leaking into the next.
    for (const auto& c : cases) {
        Editor editor;
        bool allowed = editor.perform(c.action, c.selection, c.inserted);
        // Undoing allowed typing reports "Hello world." again with length 12; after refused typing
        // there is nothing to undo, so nothing is reported.
        if (c.undoAfterwards) editor.undo();
        // perform returns true exactly when the gate allowed the action, which must coincide with
        // a report.
        EXPECT_EQ(allowed, c.reported.has_value()) << c.name;
        if (c.reported) {
            ASSERT_FALSE(editor.reported.empty()) << c.name;
            EXPECT_EQ(editor.reported.back(), *c.reported) << c.name;
        } else {
            EXPECT_TRUE(editor.reported.empty()) << c.name;
            EXPECT_EQ(editor.editing.text(), u"Hello world. next") << c.name << ": text unchanged";
        }
        EXPECT_EQ(editor.editing.committedLength(), c.committedLength) << c.name;
        // In every case, allowed or refused, the provisional tail still ends the view's text.
        EXPECT_TRUE(std::u16string_view(editor.viewText).ends_with(u" next")) << c.name << ": provisional kept";
    }
}

// "a😀b" is 4 UTF-16 units because the emoji is a surrogate pair, and adding " x" makes 6.
// Backspace at caret 3, just after the pair, must take both units 1..3 and leave "ab".
TEST(LiveTranscriptEditGate, PositionsAreUtf16UnitsAndSurrogatePairsGoWhole) {
    LiveTranscriptEditing editing;
    auto display = editing.update("a\U0001F600b", "x", {}, false);  // a, one emoji (2 units), b
    ASSERT_TRUE(display);
    EXPECT_EQ(display->committedLength, 4);
    EXPECT_EQ(editing.text().size(), 6u);
    auto change = changeFor(EditAction::backspace, caret(3), editing.text());
    ASSERT_TRUE(change);
    EXPECT_EQ(change->range, selection(1, 2));
    ASSERT_TRUE(editing.allows(change->range));
    // textChanged is called here without a view copy, relying on its default origin.
    EXPECT_EQ(editing.textChanged(*change).committedText, "ab");
    EXPECT_EQ(editing.text(), u"ab x");
    // Each of these calls has nothing to act on: a backspace at the start, a forward delete at the
    // end and a cut of an empty selection.
    EXPECT_EQ(changeFor(EditAction::backspace, caret(0), u"ab"), std::nullopt);
    EXPECT_EQ(changeFor(EditAction::deleteForward, caret(2), u"ab"), std::nullopt);
    EXPECT_EQ(changeFor(EditAction::cut, caret(1), u"ab"), std::nullopt);
}

// Two non-empty parts are joined by one space, and an empty part adds no space on either side.
TEST(LiveTranscriptEditing, UpdatesBuildTheStringAndKeepTheSelection) {
    LiveTranscriptEditing editing;
    auto both = editing.update("Hello world.", "one two", {}, false);
    ASSERT_TRUE(both);
    EXPECT_EQ(editing.text(), u"Hello world. one two");
    EXPECT_EQ(both->committedLength, 12);
    // Identical texts give nothing, even with a different selection and focus.
    EXPECT_EQ(editing.update("Hello world.", "one two", selection(0, 5), true), std::nullopt) << "same texts";

    editing.update("", "one", {}, false);
    EXPECT_EQ(editing.text(), u"one") << "no leading space";
    editing.update("done", "", {}, false);
    EXPECT_EQ(editing.text(), u"done") << "no trailing space";

    // A focused caret at the end of the committed part stays at its end.
    editing.update("Hello world.", "", {}, false);
    // The focused caret sits at 12, the old committed end, so it moves to 26, the length of the
    // new committed text.
    auto grown = editing.update("Hello world. And more text", "", caret(12), true);
    EXPECT_EQ(grown->selection, caret(26));
    // Unfocused, it keeps its offset.
    auto unfocused = editing.update("Hello world. And more text!", "", caret(25), false);
    // Here the caret at 25 is kept as an offset while the committed text grows from 26 to 27
    // units.
    EXPECT_EQ(unfocused->selection, caret(25));
    // Other selections keep their offsets, clamped to the new length.
    EXPECT_EQ(editing.update("Hello world. And more text!!", "", selection(0, 5), true)->selection, selection(0, 5));
    // Selection 0..5 is cut to the new length of 3, and a selection starting at 7 in a 4-unit text
    // collapses to a caret at 4.
    EXPECT_EQ(editing.update("abc", "", selection(0, 5), true)->selection, selection(0, 3));
    EXPECT_EQ(editing.update("abcd", "", selection(7, 2), false)->selection, caret(4));
}

// New texts replace only the end of the view's string that changed (or changes colour).
TEST(LiveTranscriptEditing, UpdatesReplaceOnlyWhatChanged) {
    struct Step {
        const char* label;
        std::string committed, provisional;
        TextChange change;
    };
    // In each step the range ends at the old text's end and starts where the text first differs,
    // or earlier at the space before a provisional part that changes colour. "provisional shrinks"
    // differs only at unit 14 yet replaces 12..15, and "earlier text rewritten" replaces 11..22
    // from the "!" onwards.
    const Step steps[] = {
        {"first words", "", "hello", {.range = caret(0), .replacement = u"hello"}},
        {"provisional grows", "", "hello there", {.range = selection(0, 5), .replacement = u"hello there"}},
        {"committed takes them", "Hello there.", "", {.range = selection(0, 11), .replacement = u"Hello there."}},
        {"new provisional", "Hello there.", "so", {.range = caret(12), .replacement = u" so"}},
        {"provisional shrinks", "Hello there.", "s", {.range = selection(12, 3), .replacement = u" s"}},
        {"committed grows", "Hello there. So it is.", "", {.range = selection(12, 2), .replacement = u" So it is."}},
        {"earlier text rewritten",
         "Hello there! So it is.",
         "",
         {.range = selection(11, 11), .replacement = u"! So it is."}},
    };
    Editor editor;
    // Empties both the view's text and the editing state, so the first step starts from an empty
    // string.
    editor.show("", "");
    for (const auto& step : steps) {
        auto display = editor.editing.update(step.committed, step.provisional, {}, false);
        ASSERT_TRUE(display) << step.label;
        EXPECT_EQ(display->change, step.change) << step.label;
        editor.apply(display->change);
        // Applying only the returned change must give the full new string, which shows that the
        // unreplaced prefix really was unchanged.
        EXPECT_EQ(editor.viewText, editor.editing.text()) << step.label;
    }
}

// Text inserted or removed by any means the view did not ask about first (an
// accessibility call that edits the text) moves the committed part's end exactly as
// typing does; the next recognised words keep it, and changes in the tail are taken back.
TEST(LiveTranscriptEditing, ChangesThatDidNotAskFirstMeetTheSameGate) {
    // 41 units are inserted at 0, so the committed end moves from 12 to 41 + 12 = 53.
    const std::u16string note(41, u'N');
    Editor editor;
    // The fixture applies the change without asking allows, as an accessibility edit would.
    editor.applyAndReport({.range = caret(0), .replacement = note});
    ASSERT_EQ(editor.reported.size(), 1u);
    EXPECT_EQ(editor.reported.back(), std::string(41, 'N') + "Hello world.");
    EXPECT_EQ(editor.editing.committedLength(), 53);
    // The model echoes the edit, then the recogniser commits its next phrase.
    editor.show(editor.reported.back(), provisional);
    editor.show(editor.reported.back() + " next one.", "");
    EXPECT_EQ(editor.viewText, note + u"Hello world. next one.");

    Editor tail;
    // Caret 14 lies inside "next" (the tail starts at 13), so the insertion is reverted and
    // nothing is reported.
    tail.applyAndReport({.range = caret(14), .replacement = u"zz"});
    EXPECT_TRUE(tail.reported.empty());
    EXPECT_EQ(tail.viewText, u"Hello world. next") << "taken back";
    // Range 10..14 covers "d.", the space and "n"; because it reaches the tail, the whole deletion
    // is reverted, committed units included.
    tail.applyAndReport({.range = selection(10, 4), .replacement = u""});
    EXPECT_TRUE(tail.reported.empty());
    EXPECT_EQ(tail.viewText, u"Hello world. next") << "a deletion into the tail is taken back whole";
    // A report wider than the change (a restyled run) counts only what differs.
    tail.applyAndReport({.range = selection(0, 17), .replacement = u"Hello, world. next"});
    EXPECT_EQ(tail.reported, std::vector<std::string>{"Hello, world."});
    // Replacing all 18 units with the same text changes nothing, so reported keeps its single
    // entry.
    tail.applyAndReport({.range = selection(0, 18), .replacement = u"Hello, world. next"});
    EXPECT_EQ(tail.reported.size(), 1u) << "a restyle alone reports nothing";
}

// While new texts wait to be shown, an edit of the text as shown is reported with the
// words the view has not shown yet, so that they are not taken for deleted.
TEST(LiveTranscriptEditing, AnEditWhileNewTextsWaitKeepsTheirWords) {
    Editor editor;
    // The pending texts are stored but not yet shown, so viewText still holds the old string when
    // the edit arrives.
    editor.editing.setPendingTexts("Hello world. Next phrase.", "");
    editor.applyAndReport({.range = caret(0), .replacement = u"Oh "});
    // The report is built from the pending committed text rather than the shown text, so "Next
    // phrase." is kept.
    EXPECT_EQ(editor.reported.back(), "Oh Hello world. Next phrase.");
    editor.editing.setPendingTexts("Oh Hello world. Next phrase.", "");
    // applyPendingTexts returns the change for the stored texts, and the next call returns nothing
    // because they have been used.
    auto display = editor.editing.applyPendingTexts({}, false);
    ASSERT_TRUE(display);
    editor.apply(display->change);
    EXPECT_EQ(editor.viewText, u"Oh Hello world. Next phrase.");
    EXPECT_EQ(editor.editing.applyPendingTexts({}, false), std::nullopt) << "shown once";
}

TEST(LiveTranscriptEditing, TheModelEchoingAnEditDoesNotRebuild) {
    Editor editor;
    ASSERT_TRUE(editor.perform(EditAction::type, caret(5), u","));
    EXPECT_EQ(editor.reported.back(), "Hello, world.");
    // Caret 6 sits just after the typed comma; the echoed text equals what the view already shows,
    // so update returns nothing.
    EXPECT_EQ(editor.editing.update("Hello, world.", provisional, caret(6), true), std::nullopt);
}

TEST(LiveTranscriptEditing, UndoCoversTheUsersEditsWhileRecognisedTextIsOnlyAppended) {
    Editor editor;
    editor.perform(EditAction::type, caret(0), u"O");
    editor.perform(EditAction::type, caret(1), u"h");
    editor.perform(EditAction::type, caret(2), u" ");
    EXPECT_EQ(editor.reported.back(), "Oh Hello world.");
    // Recognised text appended behind: the history stays.
    editor.show("Oh Hello world. More", "", caret(20));
    ASSERT_TRUE(editor.undo()) << "the typing run undoes as one";
    EXPECT_EQ(editor.reported.back(), "Hello world. More");
    ASSERT_TRUE(editor.redo());
    EXPECT_EQ(editor.reported.back(), "Oh Hello world. More");
    ASSERT_TRUE(editor.undo());
    EXPECT_FALSE(editor.undo()) << "nothing older";

    // A rewrite of earlier text forgets the history.
    editor.perform(EditAction::cut, selection(0, 6), u"");
    EXPECT_TRUE(editor.editing.canUndo());
    editor.show("Completely different", "");
    EXPECT_FALSE(editor.editing.canUndo());
    EXPECT_FALSE(editor.undo());
}

}  // namespace
