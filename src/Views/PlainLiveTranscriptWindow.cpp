/*
 * Shows the model's full transcript in a read-only field above an error label. Both refresh when
 * the committed text, the provisional text or the error message changes. refresh keeps a reader at
 * the bottom following new text, and closing the window calls onClose when it is set.
 */
#include "Views/PlainLiveTranscriptWindow.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tandrel::views {

PlainLiveTranscriptWindow::PlainLiveTranscriptWindow(LiveTranscriptModel& model) : model_(model) {
    setWindowTitle("Live Transcript");
    // Keeps the window above others.
    setWindowFlag(Qt::WindowStaysOnTopHint);
    resize(520, 360);
    auto* column = new QVBoxLayout(this);
    transcript_ = new QPlainTextEdit(this);
    transcript_->setReadOnly(true);
    transcript_->setAccessibleName("Live Transcript");
    error_ = new QLabel(this);
    error_->setWordWrap(true);
    error_->setStyleSheet("color: #c62828;");
    column->addWidget(transcript_);
    column->addWidget(error_);
    // Each subscription ignores the value it receives and rereads the whole model.
    auto refreshOnChange = [this](const auto&) { refresh(); };
    subscriptions_.push_back(model_.committedText.subscribe(refreshOnChange));
    subscriptions_.push_back(model_.provisionalText.subscribe(refreshOnChange));
    subscriptions_.push_back(model_.errorMessage.subscribe(refreshOnChange));
    refresh();
}

void PlainLiveTranscriptWindow::show() {
    QWidget::show();
    raise();
    activateWindow();
}

void PlainLiveTranscriptWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    // Accepting lets the close go ahead before the callback runs.
    if (onClose) onClose();
}

void PlainLiveTranscriptWindow::refresh() {
    auto text = QString::fromStdString(model_.fullText());
    // Text that has not changed is not set again, so an error-only change leaves the field alone.
    if (transcript_->toPlainText() != text) {
        auto* scroll = transcript_->verticalScrollBar();
        // A view scrolled to the end before the change is moved to the new end after it.
        bool atEnd = scroll->value() == scroll->maximum();
        transcript_->setPlainText(text);
        if (atEnd) scroll->setValue(scroll->maximum());
    }
    const auto& error = model_.errorMessage.get();
    error_->setVisible(error.has_value());
    error_->setText(error ? QString::fromStdString(*error) : QString());
}

}  // namespace tandrel::views
