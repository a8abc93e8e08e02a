/*
 * Shows a live transcript in a plain text edit whose text has a committed part, drawn in the Text
 * colour, and a provisional tail, drawn in PlaceholderText. Incoming texts are stored in editing_
 * and shown by one posted showPendingTexts, which writes under isApplyingUpdate_ so the view's own
 * signal handlers ignore the write. Keys, pastes, drops, cuts, undo and input-method commits
 * become TextChanges, and editing_.allows checks each one before it reaches the document. Document
 * changes not made quietly are captured by documentChanged, reported by documentChangeFinished to
 * editing_, and written back when editing_ asks for a revert. Selection and scroll moves are
 * passed to following_.
 */
#include "Views/Live/EditableLiveTranscriptView.h"

#include "Views/Live/LiveTranscriptAccessible.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <algorithm>
#include <utility>

namespace tandrel::views {

namespace {

// Copies the UTF-16 code units, so a surrogate pair counts as two, just as document positions
// count them.
std::u16string utf16(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
}

// The reverse copy: positions and lengths in TextChange stay in UTF-16 units on both sides.
QString qstring(std::u16string_view text) {
    return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

// Line ends as the document stores them: one unit each.
QString normalisedLineEnds(QString text) {
    // The pair is replaced first so it becomes one unit, not two; then any lone carriage return is
    // replaced. For example, "a\r\nb\rc" becomes "a\nb\nc".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QChar('\r'), QChar('\n'));
    return text;
}

// Empty text, Control or Meta chords, and text holding any control character are rejected, so
// those keys fall through to shortcuts or the base class.
bool isTypedText(const QKeyEvent* event) {
    if (event->text().isEmpty()) return false;
    if (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return false;
    for (QChar c : event->text()) {
        if (c.category() == QChar::Other_Control) return false;
    }
    return true;
}

}  // namespace

EditableLiveTranscriptView::EditableLiveTranscriptView(MainQueue& mainQueue, Published<bool>& isFollowing,
                                                       QWidget* parent)
    : QPlainTextEdit(parent), mainQueue_(mainQueue) {
    LiveTranscriptAccessible::install();
    // The following logic sees this view only through its TranscriptFollowView interface.
    TranscriptFollowView& followView = *this;
    following_ = std::make_unique<TranscriptFollowing>(mainQueue, followView, isFollowing);
    setFrameShape(QFrame::NoFrame);
    // The document keeps no undo history of its own; undo and redo go through editing_ instead, in
    // undoEdit and redoEdit.
    setUndoRedoEnabled(false);
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setAccessibleName(QStringLiteral("Live transcript"));
    document()->setDocumentMargin(7);
    setFont(font());
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    // contentsChange carries the position and counts of each change, and contentsChanged comes
    // after it; the pair is captured, then reported once.
    connect(document(), &QTextDocument::contentsChange, this, &EditableLiveTranscriptView::documentChanged);
    connect(document(), &QTextDocument::contentsChanged, this, &EditableLiveTranscriptView::documentChangeFinished);
    connect(this, &QPlainTextEdit::selectionChanged, this, &EditableLiveTranscriptView::selectionMoved);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &EditableLiveTranscriptView::selectionMoved);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &EditableLiveTranscriptView::scrolled);
}

EditableLiveTranscriptView::~EditableLiveTranscriptView() {
    // Signals the base class sends while it is torn down must not reach the logic.
    disconnect(this, nullptr, this, nullptr);
    disconnect(document(), nullptr, this, nullptr);
    disconnect(verticalScrollBar(), nullptr, this, nullptr);
}

QString EditableLiveTranscriptView::currentText() const {
    auto text = document()->toRawText();
    // toRawText marks block breaks with the paragraph separator, which becomes a newline here, as
    // in documentChanged.
    text.replace(QChar::ParagraphSeparator, QChar('\n'));
    return text;
}

TextRange EditableLiveTranscriptView::selection() const {
    auto cursor = textCursor();
    // Always normalised to start and length, whichever way the user dragged: an anchor at 10 with
    // the cursor at 4 gives {4, 6}.
    return {.location = cursor.selectionStart(), .length = cursor.selectionEnd() - cursor.selectionStart()};
}

void EditableLiveTranscriptView::setSelection(TextRange range) {
    // The early return avoids resetting the cursor, and sending its signals, when the selection is
    // already in place.
    if (selection() == range) return;
    QTextCursor selected(document());
    // The anchor goes at the start and the cursor at the end, so the caret lands at the right edge
    // of the selection.
    selected.setPosition(range.location);
    selected.setPosition(range.end(), QTextCursor::KeepAnchor);
    setTextCursor(selected);
}

void EditableLiveTranscriptView::setTexts(const std::string& committedText, const std::string& provisionalText) {
    // At most one show is posted until it runs; that show uses whatever editing_ holds at that
    // moment. For example, three calls within one queue turn lead to a single showPendingTexts.
    editing_.setPendingTexts(committedText, provisionalText);
    if (isShowScheduled_) return;
    isShowScheduled_ = true;
    mainQueue_.post(lifetime_, [this] { showPendingTexts(); });
}

void EditableLiveTranscriptView::showPendingTexts() {
    // The flag is cleared first, so any setTexts after this point schedules a new show.
    isShowScheduled_ = false;
    // No display means there is nothing to change, and the following logic is not told anything.
    auto display = editing_.applyPendingTexts(selection(), hasFocus());
    if (!display) return;
    // While this flag is set, the view's signal handlers skip the write and the selection restore
    // instead of reporting them as user edits.
    isApplyingUpdate_ = true;
    replaceQuietly(display->change, display->committedLength);
    setSelection(display->selection);
    QTextCharFormat committedFormat;
    committedFormat.setForeground(palette().color(QPalette::Text));
    // The typing format is reset to the committed colour, so text typed next to the provisional
    // tail is not drawn grey.
    setCurrentCharFormat(committedFormat);
    isApplyingUpdate_ = false;
    following_->textsApplied();
}

void EditableLiveTranscriptView::replaceQuietly(const TextChange& change, int committedLength) {
    QTextCharFormat committedFormat;
    committedFormat.setForeground(palette().color(QPalette::Text));
    QTextCharFormat provisionalFormat;
    provisionalFormat.setForeground(palette().color(QPalette::PlaceholderText));
    auto replacement = qstring(change.replacement);
    // Counts how many leading units of the replacement fall before committedLength. For example,
    // with location 8, an 11-unit replacement and committedLength 12, the count is 4: four units
    // get the committed colour and seven the provisional. It is clamped to 0 when committedLength
    // lies at or before the location, and to the full length when it lies past the replacement.
    auto committedPart = std::clamp(committedLength - change.range.location, 0, static_cast<int>(replacement.size()));

    // The previous value is restored afterwards, so a call from showPendingTexts, where the flag
    // is already set, leaves it set.
    bool wasApplying = std::exchange(isApplyingUpdate_, true);
    QTextCursor cursor(document());
    // The removal and both inserts form one edit block in the document.
    cursor.beginEditBlock();
    cursor.setPosition(change.range.location);
    cursor.setPosition(change.range.end(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.insertText(replacement.left(committedPart), committedFormat);
    cursor.insertText(replacement.mid(committedPart), provisionalFormat);
    cursor.endEditBlock();
    isApplyingUpdate_ = wasApplying;
}

bool EditableLiveTranscriptView::request(EditAction action, TextRange range, const QString& inserted) {
    // Inserted text gets single-unit line ends first, so its length matches what the document will
    // store.
    auto change = changeFor(action, range, editing_.text(), utf16(normalisedLineEnds(inserted)));
    if (!change) return false;
    // Only typing is marked as typing; every other action, including paste and drop, reports as an
    // edit.
    return requestChange(*change, action == EditAction::type ? ChangeOrigin::typing : ChangeOrigin::edit);
}

bool EditableLiveTranscriptView::requestChange(const TextChange& change, ChangeOrigin origin) {
    // A refused range beeps and leaves the document untouched.
    if (!editing_.allows(change.range)) {
        QApplication::beep();
        return false;
    }
    applyToDocument(change, origin);
    return true;
}

void EditableLiveTranscriptView::applyToDocument(const TextChange& change, ChangeOrigin origin) {
    QTextCharFormat committedFormat;
    committedFormat.setForeground(palette().color(QPalette::Text));
    QTextCursor cursor(document());
    cursor.setPosition(change.range.location);
    cursor.setPosition(change.range.end(), QTextCursor::KeepAnchor);
    // The origin is set only around the edit block: the change signals fire while the block
    // closes, before the reset, so documentChangeFinished reports this change with this origin.
    changeOrigin_ = origin;
    cursor.beginEditBlock();
    // This write is not quiet, so it passes through documentChanged and reaches
    // editing_.textChanged like a user edit.
    cursor.insertText(qstring(change.replacement), committedFormat);
    cursor.endEditBlock();
    changeOrigin_ = ChangeOrigin::edit;
    // After the insert the cursor sits just past the new text, with no selection.
    setTextCursor(cursor);
    setCurrentCharFormat(committedFormat);
}

// What the document reports is taken as it stands: the range of the string before the
// change (clamped, since a document may report more than it has) and the text now there.
void EditableLiveTranscriptView::documentChanged(int position, int charsRemoved, int charsAdded) {
    if (isApplyingUpdate_) return;
    // A change still waiting for its finished signal is reported first, so no two changes merge.
    if (documentChange_) documentChangeFinished();
    int before = static_cast<int>(editing_.text().size());
    // characterCount includes the document's final block separator, hence the minus one.
    int now = document()->characterCount() - 1;
    position = std::clamp(position, 0, std::min(before, now));
    // For example, if editing_ holds 20 units and the document reports position 0 with 21 removed
    // and 21 added while it now holds 22, the clamps give 20 removed and 22 added.
    charsRemoved = std::clamp(charsRemoved, 0, before - position);
    charsAdded = std::clamp(charsAdded, 0, now - position);
    QTextCursor added(document());
    added.setPosition(position);
    added.setPosition(position + charsAdded, QTextCursor::KeepAnchor);
    auto text = added.selectedText();
    text.replace(QChar::ParagraphSeparator, QChar('\n'));
    documentChange_ = TextChange{.range = {.location = position, .length = charsRemoved}, .replacement = utf16(text)};
}

void EditableLiveTranscriptView::documentChangeFinished() {
    if (isApplyingUpdate_ || !documentChange_) return;
    // The pending change is cleared before it is reported, so a change made while reporting starts
    // afresh.
    auto change = *std::exchange(documentChange_, std::nullopt);
    auto outcome = editing_.textChanged(change, changeOrigin_);
    if (outcome.revert) {
        // editing_ supplies the inverse change, which is written quietly with the committed
        // colours before the beep.
        replaceQuietly(*outcome.revert, editing_.committedLength());
        QApplication::beep();
        return;
    }
    QTextCharFormat committedFormat;
    committedFormat.setForeground(palette().color(QPalette::Text));
    setCurrentCharFormat(committedFormat);
    // The edit callback runs only when editing_ reports new committed text and a callback is set.
    if (outcome.committedText && onEdit_) onEdit_(*outcome.committedText);
}

void EditableLiveTranscriptView::selectionMoved() {
    if (isApplyingUpdate_) return;
    // Ignores the view's own updates, and passes the committed length and focus so the following
    // logic can tell where the caret is.
    following_->selectionChanged(selection(), editing_.committedLength(), hasFocus());
}

void EditableLiveTranscriptView::scrolled() {
    if (isApplyingUpdate_) return;
    following_->scrolled(isAtBottom());
}

bool EditableLiveTranscriptView::isAtBottom() const {
    auto last = document()->lastBlock();
    // An empty document counts as scrolled to the bottom.
    if (!last.isValid()) return true;
    // The last block's bottom is mapped into viewport coordinates and includes the margin, so it
    // can be compared with the viewport height.
    auto bottom = blockBoundingGeometry(last).translated(contentOffset()).bottom() + document()->documentMargin();
    return TranscriptFollowing::isAtBottom(bottom, viewport()->height());
}

void EditableLiveTranscriptView::scrollToEnd() { verticalScrollBar()->setValue(verticalScrollBar()->maximum()); }

void EditableLiveTranscriptView::clearFocus() { QWidget::clearFocus(); }

std::optional<TextChange> EditableLiveTranscriptView::wordDeletion(QTextCursor::MoveOperation move) const {
    auto cursor = textCursor();
    // With a selection, the selection itself is deleted; otherwise the selection extends by the
    // given move.
    if (!cursor.hasSelection()) cursor.movePosition(move, QTextCursor::KeepAnchor);
    // Nothing to delete, such as PreviousWord at the start of the text, yields no change.
    if (!cursor.hasSelection()) return std::nullopt;
    return TextChange{
        .range = {.location = cursor.selectionStart(), .length = cursor.selectionEnd() - cursor.selectionStart()}};
}

void EditableLiveTranscriptView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Escape goes to the following logic first; only when it does not take the key does the
        // base class see it.
        if (following_->escapePressed()) {
            event->accept();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    // Undo, redo, cut and paste take this view's own routes, so the base class never edits through
    // its clipboard paths or undo stack.
    if (event == QKeySequence::Undo) return undoEdit();
    if (event == QKeySequence::Redo) return redoEdit();
    if (event == QKeySequence::Cut) return cutSelection();
    if (event == QKeySequence::Paste) {
        // Only text is pasted; a clipboard without text makes the key do nothing.
        if (auto* mime = QApplication::clipboard()->mimeData(); mime && mime->hasText()) insertFromMimeData(mime);
        return;
    }
    std::optional<TextChange> wordChange;
    if (event == QKeySequence::DeleteStartOfWord) {
        wordChange = wordDeletion(QTextCursor::PreviousWord);
    } else if (event == QKeySequence::DeleteEndOfWord) {
        wordChange = wordDeletion(QTextCursor::NextWord);
    } else if (event == QKeySequence::DeleteEndOfLine) {
        wordChange = wordDeletion(QTextCursor::EndOfBlock);
    } else if (event == QKeySequence::DeleteCompleteLine) {
        auto cursor = textCursor();
        cursor.movePosition(QTextCursor::StartOfBlock);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        wordChange = TextChange{
            .range = {.location = cursor.selectionStart(), .length = cursor.selectionEnd() - cursor.selectionStart()}};
    }
    // A delete shortcut with nothing to delete is still consumed, so the base class does not
    // handle it by itself.
    if (wordChange || event == QKeySequence::DeleteStartOfWord || event == QKeySequence::DeleteEndOfWord ||
        event == QKeySequence::DeleteEndOfLine || event == QKeySequence::DeleteCompleteLine) {
        if (wordChange) requestChange(*wordChange);
        return;
    }
    switch (event->key()) {
        // Backspace, Delete and Return become requests on the current selection, with Return
        // typing a single newline.
        case Qt::Key_Backspace: request(EditAction::backspace, selection()); return;
        case Qt::Key_Delete: request(EditAction::deleteForward, selection()); return;
        case Qt::Key_Return:
        case Qt::Key_Enter: request(EditAction::type, selection(), QStringLiteral("\n")); return;
        default: break;
    }
    if (isTypedText(event)) {
        request(EditAction::type, selection(), event->text());
        return;
    }
    // Moving, selecting, copying: the base class (any change it makes still meets the gate).
    QPlainTextEdit::keyPressEvent(event);
}

void EditableLiveTranscriptView::inputMethodEvent(QInputMethodEvent* event) {
    auto range = selection();
    bool commits = !event->commitString().isEmpty() || event->replacementLength() > 0;
    // Without a selection, the replacement range is relative to the caret: a caret at 10 with
    // replacementStart -2 and length 2 gives {8, 2}.
    if (range.length == 0 && commits) {
        range = {.location = range.location + event->replacementStart(), .length = event->replacementLength()};
    }
    if (!commits) {
        // A composition only shows where its commit would be allowed.
        if (range.end() <= editing_.committedLength()) QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    auto change = changeFor(EditAction::inputMethodCommit, range, editing_.text(), utf16(event->commitString()));
    // A refused commit beeps and is ignored, so the document keeps its text.
    if (!change || !editing_.allows(change->range)) {
        QApplication::beep();
        event->ignore();
        return;
    }
    // The base class makes the same change (and keeps any new composition).
    QPlainTextEdit::inputMethodEvent(event);
}

bool EditableLiveTranscriptView::canInsertFromMimeData(const QMimeData* source) const {
    // Any source that carries text can be inserted, whatever else it carries.
    return source && source->hasText();
}

void EditableLiveTranscriptView::insertFromMimeData(const QMimeData* source) {
    if (!source || !source->hasText()) return;
    // A paste replaces the current selection and goes through the same gate as typing.
    request(EditAction::paste, selection(), source->text());
}

void EditableLiveTranscriptView::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasText()) return event->ignore();
    QPlainTextEdit::dragEnterEvent(event);
    // Drags are shown as copies to match dropEvent, which never moves text.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void EditableLiveTranscriptView::dragMoveEvent(QDragMoveEvent* event) {
    if (!event->mimeData()->hasText()) return event->ignore();
    QPlainTextEdit::dragMoveEvent(event);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void EditableLiveTranscriptView::dropEvent(QDropEvent* event) {
    if (!event->mimeData()->hasText()) return event->ignore();
    // The drop point comes from the pointer, not from the selection, and nothing at that point is
    // replaced.
    auto at = cursorForPosition(event->position().toPoint()).position();
    // Always a copy: a move would also delete the dragged text, possibly outside the
    // committed part.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    request(EditAction::drop, {.location = at, .length = 0}, event->mimeData()->text());
}

void EditableLiveTranscriptView::cutSelection() {
    auto range = selection();
    // An empty selection does nothing, and the clipboard keeps its contents.
    if (range.length == 0) return;
    auto selected = textCursor().selection().toPlainText();
    // The gate runs before the clipboard is set, so a refused cut leaves the clipboard unchanged.
    if (!editing_.allows(range)) {
        QApplication::beep();
        return;
    }
    QApplication::clipboard()->setText(selected);
    applyToDocument({.range = range}, ChangeOrigin::edit);
}

void EditableLiveTranscriptView::deleteSelection() {
    auto range = selection();
    if (range.length > 0) requestChange({.range = range});
}

void EditableLiveTranscriptView::undoEdit() {
    // Both directions replay a change from editing_'s history, marked so that editing_ does not
    // record it as a new edit.
    if (auto change = editing_.undo()) applyToDocument(*change, ChangeOrigin::history);
}

void EditableLiveTranscriptView::redoEdit() {
    if (auto change = editing_.redo()) applyToDocument(*change, ChangeOrigin::history);
}

void EditableLiveTranscriptView::contextMenuEvent(QContextMenuEvent* event) {
    auto range = selection();
    // Cut and Delete need a non-empty selection inside the committed part; Paste needs the
    // insertion point inside it and text on the clipboard.
    bool editableSelection = range.length > 0 && range.end() <= editing_.committedLength();
    bool canPaste = range.end() <= editing_.committedLength() && QApplication::clipboard()->mimeData() &&
                    QApplication::clipboard()->mimeData()->hasText();

    QMenu menu(this);
    // The menu is modal, and each action runs the same routine as its key shortcut.
    menu.addAction(tr("&Undo"), this, &EditableLiveTranscriptView::undoEdit)->setEnabled(editing_.canUndo());
    menu.addAction(tr("&Redo"), this, &EditableLiveTranscriptView::redoEdit)->setEnabled(editing_.canRedo());
    menu.addSeparator();
    menu.addAction(tr("Cu&t"), this, &EditableLiveTranscriptView::cutSelection)->setEnabled(editableSelection);
    menu.addAction(tr("&Copy"), this, &QPlainTextEdit::copy)->setEnabled(range.length > 0);
    menu.addAction(tr("&Paste"), this,
                   [this] {
                       if (auto* mime = QApplication::clipboard()->mimeData()) insertFromMimeData(mime);
                   })
        ->setEnabled(canPaste);
    menu.addAction(tr("Delete"), this, &EditableLiveTranscriptView::deleteSelection)->setEnabled(editableSelection);
    menu.addSeparator();
    menu.addAction(tr("Select All"), this, &QPlainTextEdit::selectAll)->setEnabled(!document()->isEmpty());
    menu.exec(event->globalPos());
}

void EditableLiveTranscriptView::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange && !(font().styleStrategy() & QFont::PreferNoShaping)) {
        // The whole transcript is one paragraph, laid out again on every change: without
        // shaping (ligatures, kerning) where the script does not need it, that stays quick
        // for an hour of text.
        auto unshaped = font();
        unshaped.setStyleStrategy(QFont::StyleStrategy(unshaped.styleStrategy() | QFont::PreferNoShaping));
        // This setFont raises another FontChange, but the flag is now set, so the check above
        // stops any loop.
        setFont(unshaped);
    }
    if (event->type() == QEvent::PaletteChange) {
        auto selected = selection();
        // The stored formats hold colours from the old palette, so the whole text is written again
        // quietly in the new colours and the selection is restored afterwards.
        replaceQuietly({.range = {.location = 0, .length = static_cast<int>(editing_.text().size())},
                        .replacement = editing_.text()},
                       editing_.committedLength());
        setSelection(selected);
    }
}

}  // namespace tandrel::views
