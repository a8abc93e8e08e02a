#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "Views/Live/LivePaneSources.h"

class QLabel;
class QPushButton;
class QVariantAnimation;

namespace tandrel::views {

class AnchoredPopover;
class ChromeIconButton;
class EditableLiveTranscriptView;
class TranscriptCleanupButton;

// What the clear button asks before the transcript goes: "Clear Transcript?" with
// Cancel (Escape, which the popover holding it handles) and the destructive "Clear
// Transcript" (Return).
class ClearTranscriptConfirmation final : public QWidget {
    Q_OBJECT
public:
    static constexpr int confirmationWidth = 290;

    ClearTranscriptConfirmation(std::function<void()> onClear, std::function<void()> onCancel,
                                QWidget* parent = nullptr);

    QPushButton* clearButton() const { return clear_; }
    QPushButton* cancelButton() const { return cancel_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPushButton* cancel_;
    QPushButton* clear_;
    std::function<void()> onClear_;
    std::function<void()> onCancel_;
};

// The live window's transcript card: the header with resume, AI cleanup, clear and
// copy, then the editable transcript with its placeholder while there is no text.
// `isFollowing` is the window's flag: whether the newest text is kept in view.
class LiveTranscriptPane final : public QWidget {
    Q_OBJECT
public:
    LiveTranscriptPane(LivePaneSources sources, Published<bool>& isFollowing, QWidget* parent = nullptr);
    ~LiveTranscriptPane() override;

    EditableLiveTranscriptView* transcriptView() const { return transcript_; }
    ChromeIconButton* resumeButton() const { return resume_; }
    ChromeIconButton* clearButton() const { return clear_; }
    ChromeIconButton* copyButton() const { return copy_; }
    TranscriptCleanupButton* cleanupButton() const { return cleanup_; }
    QLabel* placeholder() const { return placeholder_; }
    AnchoredPopover* clearConfirmation() const { return confirmation_.get(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void confirmClear();
    void showResumeButton(bool shown);

    LivePaneSources sources_;
    Published<bool>& isFollowing_;
    ChromeIconButton* resume_;
    QVariantAnimation* resumeFade_;
    bool resumeShown_ = false;
    TranscriptCleanupButton* cleanup_;
    ChromeIconButton* clear_;
    ChromeIconButton* copy_;
    QWidget* textArea_;
    EditableLiveTranscriptView* transcript_;
    QLabel* placeholder_;
    std::unique_ptr<AnchoredPopover> confirmation_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace tandrel::views
