/*
 * Drives real Qt widgets through the shared test application: the rich Markdown view fed by the
 * cmark-gfm renderer, the editable live transcript with its committed part and provisional tail,
 * and the summary context editor's buttons. Each test calls application() before building widgets
 * and uses pump() so queued work, layout and show events run before assertions. The transcript
 * fixture records every edit the view accepts, so tests check both the edit strings sent out and
 * the text still shown.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextTable>
#include <vector>

#include "Linux/CmarkGfm/CmarkGfmMarkdownRenderer.h"
#include "Linux/Qt/QtMainQueue.h"
#include "Views/Live/EditableLiveTranscriptView.h"
#include "Views/Live/RichMarkdownView.h"
#include "Views/Live/SummaryContextEditor.h"
#include "Views/WindowStyle.h"
#include "support/QtTestApplication.h"

using namespace tandrel;

using namespace tandrel::testing;

namespace {

// QTest::qWait processes events while waiting; 50 ms is the default turn given to queued
// main-queue work and painting.
void pump(int milliseconds = 50) { QTest::qWait(milliseconds); }

TEST(RichMarkdownView, RendersSelectsAndOpensOnlyAbsoluteHttpLinks) {
    application();
    platform::CmarkGfmMarkdownRenderer renderer;
    std::vector<QString> opened;
    // The callback records each address the view decides to open, so the count shows how many
    // links passed its check.
    views::RichMarkdownView view(renderer, [&](const QUrl& url) { opened.push_back(url.toString()); });
    view.resize(330, 400);
    // Mixes a table, a task list, a remote image and three links of different kinds: absolute
    // https, a script scheme and a relative file.
    view.setMarkdown(
        "# Summary\n\n| A | B |\n|---|---|\n| 1 | 2 |\n\n- [x] done\n- [ ] open\n\n"
        "![remote](https://example.com/x.png)\n\n[web](https://example.com) [js](javascript:alert(1)) "
        "[rel](notes.md)\n");
    view.show();
    pump();

    auto text = view.toPlainText();
    EXPECT_TRUE(text.contains("Summary"));
    // U+2611 is the checked ballot box the renderer puts before done tasks.
    EXPECT_TRUE(text.contains("\u2611 done"));
    EXPECT_TRUE(text.contains("remote")) << "the image's alternative text";
    // An invalid QVariant means the view refuses to fetch the remote image.
    EXPECT_FALSE(view.loadResource(QTextDocument::ImageResource, QUrl("https://example.com/x.png")).isValid());

    // Emitting the signal directly tests the view's link handling without clicking at a position;
    // of the three, only the https link may reach the callback.
    emit view.anchorClicked(QUrl("javascript:alert(1)"));
    emit view.anchorClicked(QUrl("notes.md"));
    emit view.anchorClicked(QUrl("https://example.com"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "https://example.com");

    view.selectAll();
    view.copy();
    EXPECT_TRUE(QApplication::clipboard()->text().contains("Summary"));
    // Empty Markdown must leave an empty document, not stale text from the previous call.
    view.setMarkdown("");
    EXPECT_TRUE(view.toPlainText().isEmpty());
}

// Searches only the root frame's direct children and returns the first table, or nullptr when
// there is none.
QTextTable* firstTable(QTextDocument& document) {
    for (auto* frame : document.rootFrame()->childFrames()) {
        if (auto* table = qobject_cast<QTextTable*>(frame)) return table;
    }
    return nullptr;
}

// Found by looking at the window: headings took rich text's own sizes, a long code line
// scrolled the whole summary sideways and table stripes were lighter than the pane.
TEST(RichMarkdownView, HeadingsFollowTheThemeAndWideCodeStaysInItsBox) {
    application();
    platform::CmarkGfmMarkdownRenderer renderer;
    views::RichMarkdownView view(renderer);
    // Five heading levels, a body paragraph and a 400-character code line with no break point.
    view.setMarkdown("# One\n\n## Two\n\n### Three\n\n#### Four\n\n##### Five\n\nBody\n\n```\n" +
                     std::string(400, 'x') + " tail\n```\n");
    view.resize(300, 400);
    view.show();
    pump();

    // Returns the first line's height of the block whose text matches exactly; a missing block
    // records a failure and yields 0, so its ratio check fails as well.
    auto lineHeight = [&](const QString& text) {
        for (auto block = view.document()->begin(); block.isValid(); block = block.next()) {
            if (block.text() == text) return block.layout()->lineAt(0).height();
        }
        ADD_FAILURE() << text.toStdString();
        return 0.0;
    };
    // Body height is the reference: with a 16 px body line, "One" must measure 16 × 1.45 = 23.2
    // px, give or take 0.06 × 16 ≈ 1 px.
    double body = lineHeight("Body");
    struct Case {
        const char* text;
        double em;
    } cases[] = {{"One", 1.45}, {"Two", 1.24}, {"Three", 1.1}, {"Four", 1.0}, {"Five", 0.92}};
    for (const auto& heading : cases) {
        EXPECT_NEAR(lineHeight(heading.text) / body, heading.em, 0.06) << heading.text;
    }

    // The wide code line must stay within the viewport, so neither the scroll bar nor a wider
    // document may appear.
    EXPECT_FALSE(view.horizontalScrollBar()->isVisible());
    EXPECT_LE(view.document()->size().width(), view.viewport()->width());
}

TEST(RichMarkdownView, TableStripesShowOnThePaneInLightAndDark) {
    application();
    platform::CmarkGfmMarkdownRenderer renderer;
    struct Case {
        const char* name;
        QColor window;
        QColor text;
    } cases[] = {{"light", QColor(239, 239, 239), Qt::black}, {"dark", QColor(40, 40, 40), Qt::white}};
    for (const auto& theme : cases) {
        // The empty second argument gives no link callback; the third supplies the pane colour the
        // table stripes are measured against.
        views::RichMarkdownView view(renderer, {}, views::WindowStyle::paneCardColor);
        QPalette palette = view.palette();
        palette.setColor(QPalette::Window, theme.window);
        palette.setColor(QPalette::WindowText, theme.text);
        view.setPalette(palette);
        view.setMarkdown("| Who | What |\n|---|---|\n| Ana | Release |\n| Ben | Notes |\n");
        auto* table = firstTable(*view.document());
        ASSERT_TRUE(table) << theme.name;
        // The pane colour is taken from the same palette the view was given, so the comparison
        // follows the theme.
        int pane = views::WindowStyle::paneCardColor(view.palette()).lightness();
        // Row 0 is the header, row 1 the first shaded stripe and row 2 an unshaded row.
        int header = table->cellAt(0, 0).format().background().color().lightness();
        int shaded = table->cellAt(1, 0).format().background().color().lightness();
        EXPECT_EQ(table->cellAt(2, 0).format().background().style(), Qt::NoBrush) << theme.name;
        EXPECT_TRUE(header == pane || table->cellAt(0, 0).format().background().style() == Qt::NoBrush) << theme.name;
        // Primary at 3.5 % over the pane: a few steps towards the text colour.
        int towardsText = theme.text.lightness() > pane ? shaded - pane : pane - shaded;
        // The stripe must move at least 5 lightness steps towards the text: for a pane of 100 in
        // the dark theme, the stripe needs at least 105.
        EXPECT_GE(towardsText, 5) << theme.name << ": pane " << pane << ", stripe " << shaded;
    }
}

// Shows a focused transcript whose committed part is "Hello world." (12 characters) and whose
// provisional tail is "next", joined by one separator, so the tail starts at 13.
struct TranscriptFixture : ::testing::Test {
    TranscriptFixture() {
        application();
        view.setEditHandler([this](const std::string& text) { edits.push_back(text); });
        view.resize(400, 200);
        view.show();
        view.activateWindow();
        view.setFocus();
        pump();
        view.setTexts("Hello world.", "next");
        pump();  // new texts are shown at the next turn
    }
    // The anchor stays at at and the cursor moves to at + length, so length 0 only moves the
    // caret.
    void placeCaret(int at, int length = 0) {
        auto cursor = view.textCursor();
        cursor.setPosition(at);
        cursor.setPosition(at + length, QTextCursor::KeepAnchor);
        view.setTextCursor(cursor);
    }

    // The view keeps references to mainQueue and isFollowing, so both must be declared, and
    // therefore constructed, before it.
    platform::QtMainQueue mainQueue;
    // Starts true; the view clears it when the user selects and sets it again on Escape.
    Published<bool> isFollowing{true};
    views::EditableLiveTranscriptView view{mainQueue, isFollowing};
    std::vector<std::string> edits;
};

TEST_F(TranscriptFixture, TypingEditsTheCommittedPartOnly) {
    EXPECT_EQ(view.currentText(), "Hello world. next");
    // The X goes after "Hel", giving one edit of the committed part only.
    placeCaret(3);
    QTest::keyClick(&view, Qt::Key_X);
    ASSERT_EQ(edits, std::vector<std::string>{"Helxlo world."});
    placeCaret(14);  // the committed part now ends at 13, the provisional text starts at 14
    QTest::keyClick(&view, Qt::Key_Y);
    // Typing at 14, Backspace at 15 and Delete at 15 all fall inside the tail, so none produces an
    // edit.
    placeCaret(15);
    QTest::keyClick(&view, Qt::Key_Backspace);
    QTest::keyClick(&view, Qt::Key_Delete);
    EXPECT_EQ(edits.size(), 1u) << "the tail refuses";
    EXPECT_EQ(view.currentText(), "Helxlo world. next");

    // 13 is the committed end after the insert; typing there grows the committed part instead of
    // touching the tail.
    placeCaret(13);
    QTest::keyClick(&view, Qt::Key_Exclam, Qt::ShiftModifier);
    EXPECT_EQ(edits.back(), "Helxlo world.!") << "typing at the committed end extends it";
    // Each undo step sends the restored committed text as a new edit: first without the "!", then
    // without the "x".
    QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(edits.back(), "Helxlo world.");
    QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(edits.back(), "Hello world.");
    EXPECT_EQ(view.currentText(), "Hello world. next");
}

TEST_F(TranscriptFixture, PasteCutDropAndInputMethodsGoThroughTheGate) {
    QApplication::clipboard()->setText("ABC");
    // Positions 12 to 14 cover the separator and the tail's first letter, so the paste is refused.
    placeCaret(12, 2);  // over the space
    QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(edits.empty());
    placeCaret(0, 5);
    QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(edits.size(), 1u);
    // Pasting over "Hello" (0 to 5) gives "ABC world.", which is 10 characters long, so the tail
    // now starts at 11.
    EXPECT_EQ(edits.back(), "ABC world.");

    placeCaret(11, 3);
    QTest::keyClick(&view, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(edits.size(), 1u) << "a cut reaching into the tail is refused";
    // Position 3 is the space after "ABC"; cutting it puts " " on the clipboard.
    placeCaret(3, 1);
    QTest::keyClick(&view, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(edits.back(), "ABCworld.");
    EXPECT_EQ(QApplication::clipboard()->text(), " ");

    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("\u00e9"));
    // Two past the committed length lies inside the tail, so the input method commit must be
    // ignored.
    placeCaret(view.committedLength() + 2);
    QApplication::sendEvent(&view, &commit);
    EXPECT_EQ(edits.size(), 2u) << "no commit into the provisional text";
    placeCaret(0);
    QApplication::sendEvent(&view, &commit);
    EXPECT_EQ(edits.back(), "\u00e9ABCworld.");

    QMimeData dropped;
    dropped.setText("dropped ");
    placeCaret(0);
    // The drop point is the centre of the caret rectangle at position 0, so the text lands before
    // everything else.
    auto at = view.cursorRect(view.textCursor()).center();
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    // Drag and drop events go to the viewport, which is where scroll-area widgets receive them.
    QApplication::sendEvent(view.viewport(), &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &drop);
    EXPECT_EQ(edits.back(), "dropped \u00e9ABCworld.");
    EXPECT_EQ(view.currentText(), "dropped \u00e9ABCworld. next");
}

TEST_F(TranscriptFixture, ProgrammaticUpdatesKeepTheCaretAndAreNoUndoSteps) {
    // 12 is the committed end before the update; after it the committed part is 22 characters and
    // the caret must move to the new end.
    placeCaret(12);
    view.setTexts("Hello world. And more.", "");
    pump();
    EXPECT_EQ(view.textCursor().position(), 22) << "the caret stays at the committed end";
    QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(edits.empty()) << "nothing of the user's to undo";
    // An empty tail adds no separator to the shown text.
    EXPECT_EQ(view.currentText(), "Hello world. And more.");
}

TEST_F(TranscriptFixture, SelectingPausesFollowingAndEscapeResumes) {
    placeCaret(2);
    // The pump lets the view react to the moved caret before the following flag is read.
    pump();
    EXPECT_FALSE(isFollowing.get());
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_TRUE(isFollowing.get());
    EXPECT_FALSE(view.hasFocus());
}

TEST(SummaryContextEditor, ApplyTrimsCancelDropsAndClearEmptiesTheDraft) {
    application();
    std::vector<std::string> applied;
    int cancelled = 0;
    views::SummaryContextEditor editor(
        "  Names: Ana\n\nTopic  \n", [&](const std::string& text) { applied.push_back(text); }, [&] { ++cancelled; });
    editor.show();
    pump();
    QPushButton* clear = nullptr;
    QPushButton* cancel = nullptr;
    QPushButton* apply = nullptr;
    for (auto* button : editor.findChildren<QPushButton*>()) {
        if (button->text() == "Clear") clear = button;
        if (button->text() == "Cancel") cancel = button;
        if (button->text() == "Apply") apply = button;
    }
    ASSERT_TRUE(clear && cancel && apply);
    EXPECT_TRUE(clear->isVisible());
    apply->click();
    // Apply trims only the outer whitespace; the inner blank line stays.
    ASSERT_EQ(applied, std::vector<std::string>{"Names: Ana\n\nTopic"});
    clear->click();
    // Clear empties the draft and then hides its own button.
    EXPECT_FALSE(clear->isVisible());
    cancel->click();
    EXPECT_EQ(cancelled, 1);
    // Cancel calls only the cancel callback, and adds nothing to the applied list.
    EXPECT_EQ(applied.size(), 1u);
}

}  // namespace
