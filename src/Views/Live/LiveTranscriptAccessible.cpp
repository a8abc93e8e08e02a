/*
 * Gives the live transcript view its own accessibility interface for text, caret, selection and
 * edits. install registers a factory once, and Qt then asks it for each object; it answers only
 * for objects whose meta-object class name is EditableLiveTranscriptView. Every offset-taking call
 * goes through cursorOver, which clamps to the document as it is at that moment. Edits are typed
 * in through a document cursor.
 */
#include "Views/Live/LiveTranscriptAccessible.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <algorithm>

#include "Views/Live/EditableLiveTranscriptView.h"

namespace tandrel::views {

namespace {

QAccessibleInterface* makeLiveTranscriptAccessible(const QString& className, QObject* object) {
    // The match is on the exact class name, so other plain text edits are not handled here;
    // returning null leaves them to other factories and Qt's default interface.
    if (className != QLatin1String(EditableLiveTranscriptView::staticMetaObject.className())) return nullptr;
    auto* view = qobject_cast<QPlainTextEdit*>(object);
    return view ? new LiveTranscriptAccessible(view) : nullptr;
}

}  // namespace

LiveTranscriptAccessible::LiveTranscriptAccessible(QPlainTextEdit* view)
    : QAccessibleWidget(view, QAccessible::EditableText) {}

void LiveTranscriptAccessible::install() {
    // The function-local static runs the lambda only on the first call, so repeated install calls
    // register the factory once.
    static const bool installed = [] {
        QAccessible::installFactory(makeLiveTranscriptAccessible);
        return true;
    }();
    (void)installed;
}

QPlainTextEdit* LiveTranscriptAccessible::view() const { return static_cast<QPlainTextEdit*>(widget()); }

void* LiveTranscriptAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface) return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State LiveTranscriptAccessible::state() const {
    auto state = QAccessibleWidget::state();
    state.editable = !view()->isReadOnly();
    state.multiLine = true;
    state.selectableText = true;
    state.focusable = true;
    return state;
}

QString LiveTranscriptAccessible::text(QAccessible::Text kind) const {
    // The Value text is the whole text, from 0 to characterCount.
    if (kind == QAccessible::Value) return text(0, characterCount());
    return QAccessibleWidget::text(kind);
}

// QTextDocument counts one more than the last cursor position, the closing paragraph separator;
// for "abc" it gives 4 and this returns 3.
int LiveTranscriptAccessible::characterCount() const { return view()->document()->characterCount() - 1; }

// With 10 characters, an offset of 14 becomes 10 and -3 becomes 0.
int LiveTranscriptAccessible::clamped(int offset) const { return std::clamp(offset, 0, characterCount()); }

QTextCursor LiveTranscriptAccessible::cursorOver(int startOffset, int endOffset) const {
    QTextCursor cursor(view()->document());
    // A negative end means the end of the text.
    cursor.setPosition(clamped(startOffset));
    cursor.setPosition(endOffset < 0 ? characterCount() : clamped(endOffset), QTextCursor::KeepAnchor);
    return cursor;
}

QString LiveTranscriptAccessible::text(int startOffset, int endOffset) const {
    // selectedText marks paragraph ends with U+2029; turning them into "\n" matches the view's
    // currentText.
    return cursorOver(startOffset, endOffset).selectedText().replace(QChar::ParagraphSeparator, QChar('\n'));
}

void LiveTranscriptAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    auto cursor = view()->textCursor();
    // There is at most one selection; any other index, or no selection at all, leaves both offsets
    // at 0.
    if (selectionIndex != 0 || !cursor.hasSelection()) return;
    *startOffset = cursor.selectionStart();
    *endOffset = cursor.selectionEnd();
}

int LiveTranscriptAccessible::selectionCount() const { return view()->textCursor().hasSelection() ? 1 : 0; }

// Adding replaces the one selection the view can hold.
void LiveTranscriptAccessible::addSelection(int startOffset, int endOffset) { setSelection(0, startOffset, endOffset); }

void LiveTranscriptAccessible::removeSelection(int selectionIndex) {
    if (selectionIndex != 0) return;
    auto cursor = view()->textCursor();
    cursor.clearSelection();
    view()->setTextCursor(cursor);
}

void LiveTranscriptAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex != 0) return;
    view()->setTextCursor(cursorOver(startOffset, endOffset));
}

int LiveTranscriptAccessible::cursorPosition() const { return view()->textCursor().position(); }

void LiveTranscriptAccessible::setCursorPosition(int position) {
    view()->setTextCursor(cursorOver(position, position));
}

QRect LiveTranscriptAccessible::characterRect(int offset) const {
    auto at = cursorOver(offset, offset);
    QRect rect = view()->cursorRect(at);
    auto next = at;
    next.movePosition(QTextCursor::NextCharacter);
    // The width reaches the next character's left edge only within the same block; max keeps it at
    // least one pixel when the next character starts further left, as after a line wrap.
    if (next.position() > at.position() && next.block() == at.block()) {
        rect.setWidth(std::max(1, view()->cursorRect(next).left() - rect.left()));
    }
    // cursorRect is in viewport coordinates; clients get screen coordinates.
    return QRect(view()->viewport()->mapToGlobal(rect.topLeft()), rect.size());
}

int LiveTranscriptAccessible::offsetAtPoint(const QPoint& point) const {
    auto local = view()->viewport()->mapFromGlobal(point);
    // Points outside the visible viewport give -1, meaning no character there.
    if (!view()->viewport()->rect().contains(local)) return -1;
    return view()->cursorForPosition(local).position();
}

void LiveTranscriptAccessible::scrollToSubstring(int startIndex, int endIndex) {
    auto start = cursorOver(startIndex, startIndex);
    auto rect = view()->cursorRect(start).united(view()->cursorRect(cursorOver(endIndex, endIndex)));
    auto visible = view()->viewport()->rect();
    auto* bar = view()->verticalScrollBar();
    // Scrolls by exactly how far the range sticks out. A range whose top is 30 pixels above the
    // viewport moves the bar up 30. A range already in view leaves the bar alone. The top wins
    // when the range is taller than the viewport.
    if (rect.top() < visible.top())
        bar->setValue(bar->value() - (visible.top() - rect.top()));
    else if (rect.bottom() > visible.bottom())
        bar->setValue(bar->value() + (rect.bottom() - visible.bottom()));
}

// No attributes are reported; the whole text is one run without any.
QString LiveTranscriptAccessible::attributes(int, int* startOffset, int* endOffset) const {
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

void LiveTranscriptAccessible::deleteText(int startOffset, int endOffset) { replaceText(startOffset, endOffset, {}); }

void LiveTranscriptAccessible::insertText(int offset, const QString& text) { replaceText(offset, offset, text); }

void LiveTranscriptAccessible::replaceText(int startOffset, int endOffset, const QString& text) {
    // Inserting over the clamped range replaces it, so deleteText is this call with an empty text
    // and insertText is this call with an empty range.
    cursorOver(startOffset, endOffset).insertText(text);
}

}  // namespace tandrel::views
