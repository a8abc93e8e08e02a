#pragma once

#include <QPlainTextEdit>
#include <functional>
#include <memory>
#include <string>

#include "Runtime/MainQueue.h"
#include "Runtime/Published.h"
#include "UI/LiveTranscriptEditing.h"
#include "UI/TranscriptFollowing.h"

namespace tandrel::views {

// The live transcript: the committed text, then the provisional text dimmed. Only the
// committed part can be edited, and every way in asks the edit gate first: key
// presses, input-method commits, paste (keys, menu and middle click, all through
// insertFromMimeData), drops (always a copy), cut, the context menu and undo/redo.
// Undo and redo are the gate's own (the document keeps no undo stack, so setting new
// texts never becomes an undo step). Each edit hands the committed text to `onEdit`.
// Positions are UTF-16 units, as QTextDocument counts them. Main thread only.
class EditableLiveTranscriptView final : public QPlainTextEdit, private TranscriptFollowView {
    Q_OBJECT
public:
    using EditHandler = std::function<void(const std::string& committedText)>;

    // `isFollowing` is the pane's flag (true while the newest text is kept in view).
    EditableLiveTranscriptView(MainQueue& mainQueue, Published<bool>& isFollowing, QWidget* parent = nullptr);
    ~EditableLiveTranscriptView() override;

    void setTexts(const std::string& committedText, const std::string& provisionalText);
    void setEditHandler(EditHandler onEdit) { onEdit_ = std::move(onEdit); }

    int committedLength() const { return editing_.committedLength(); }
    // The string as the gate sees it (paragraph ends as "\n").
    QString currentText() const;

    // The user's own actions, also used by the context menu.
    void cutSelection();
    void deleteSelection();
    void undoEdit();
    void redoEdit();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void scrollToEnd() override;
    void clearFocus() override;

    TextRange selection() const;
    // Asks the gate; on a yes applies the change, on a no beeps. Returns the answer.
    bool request(EditAction action, TextRange selection, const QString& inserted = {});
    bool requestChange(const TextChange& change, bool continuesTyping = false);
    void applyToDocument(const TextChange& change);
    void rebuild(const TranscriptDisplay& display);
    void textChangedByUser();
    void selectionMoved();
    void scrolled();
    bool isAtBottom() const;
    std::optional<TextChange> wordDeletion(QTextCursor::MoveOperation move) const;

    LiveTranscriptEditing editing_;
    std::unique_ptr<TranscriptFollowing> following_;
    EditHandler onEdit_;
    bool isApplyingUpdate_ = false;
};

}  // namespace tandrel::views
