#pragma once

#include <QAccessibleWidget>

class QPlainTextEdit;

namespace tandrel::views {

// What assistive technologies see of the live transcript: its text, caret and
// selection, and edits, like any text field. Their offsets come from an earlier look at
// a text that keeps changing (a client reads the length, then asks for the text up to
// it while the provisional tail has just got shorter), so every offset is clamped to the
// text as it is now; an edit goes into the document like any other and meets the view's
// edit gate there. Main thread only.
class LiveTranscriptAccessible final : public QAccessibleWidget,
                                       public QAccessibleTextInterface,
                                       public QAccessibleEditableTextInterface {
public:
    explicit LiveTranscriptAccessible(QPlainTextEdit* view);

    // Makes it the accessible interface of every live transcript view; once per process.
    static void install();

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text kind) const override;

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString& text) override;
    void replaceText(int startOffset, int endOffset, const QString& text) override;

private:
    QPlainTextEdit* view() const;
    int clamped(int offset) const;
    QTextCursor cursorOver(int startOffset, int endOffset) const;
};

}  // namespace tandrel::views
