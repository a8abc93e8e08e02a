#pragma once

#include <QPlainTextEdit>
#include <functional>
#include <memory>
#include <string>

#include "Live/LiveTranscriptEditing.h"
#include "Live/TranscriptFollowing.h"
#include "Runtime/MainQueue.h"
#include "Runtime/OwnerLifetime.h"
#include "Runtime/Published.h"

namespace tandrel::views {

// The live transcript: the committed text, then the provisional text dimmed. Only the
// committed part can be edited. Every change of the document that the view did not
// make itself goes through the edit gate, however it came (keys, input methods, paste,
// drops, cut, the context menu, undo/redo, accessibility calls that edit the text);
// the view's own key and paste handling asks first, so it can beep without touching
// the text, and anything refused afterwards is taken back. Undo and redo are the
// gate's own (the document keeps no undo stack, so new texts never become undo steps).
// Each edit hands the committed text to `onEdit`.
//
// New texts are shown once per main-queue turn, however many updates arrived in it, and
// only the part of the document that changed is replaced: a long transcript is not
// laid out again for every word. Positions are UTF-16 units, as QTextDocument counts
// them. Main thread only.
class EditableLiveTranscriptView final : public QPlainTextEdit, private TranscriptFollowView {
    Q_OBJECT
public:
    using EditHandler = std::function<void(const std::string& committedText)>;

    // `isFollowing` is the pane's flag (true while the newest text is kept in view).
    EditableLiveTranscriptView(MainQueue& mainQueue, Published<bool>& isFollowing, QWidget* parent = nullptr);
    ~EditableLiveTranscriptView() override;

    // Shown at the next turn of the main queue.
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
    void setSelection(TextRange selection);
    // Asks the gate; on a yes applies the change, on a no beeps. Returns the answer.
    bool request(EditAction action, TextRange selection, const QString& inserted = {});
    bool requestChange(const TextChange& change, ChangeOrigin origin = ChangeOrigin::edit);
    void applyToDocument(const TextChange& change, ChangeOrigin origin);
    void showPendingTexts();
    // Replaces a range without reporting it, coloured by where the committed part ends.
    void replaceQuietly(const TextChange& change, int committedLength);
    void documentChanged(int position, int charsRemoved, int charsAdded);
    void documentChangeFinished();
    void selectionMoved();
    void scrolled();
    bool isAtBottom() const;
    std::optional<TextChange> wordDeletion(QTextCursor::MoveOperation move) const;

    MainQueue& mainQueue_;
    LiveTranscriptEditing editing_;
    std::unique_ptr<TranscriptFollowing> following_;
    EditHandler onEdit_;
    bool isApplyingUpdate_ = false;
    bool isShowScheduled_ = false;
    // The change the document reported, handled once its edit has finished.
    std::optional<TextChange> documentChange_;
    ChangeOrigin changeOrigin_ = ChangeOrigin::edit;
    OwnerLifetime lifetime_;
};

}  // namespace tandrel::views
