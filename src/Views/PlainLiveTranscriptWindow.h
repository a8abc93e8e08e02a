#pragma once

#include <QWidget>
#include <vector>

#include "Live/LiveTranscriptWindow.h"

class QLabel;
class QPlainTextEdit;

namespace tandrel::views {

// A plain window with the live transcript and its error line, until the full live
// window exists. Closing it hides it and tells the coordinator.
class PlainLiveTranscriptWindow final : public QWidget, public LiveTranscriptWindow {
    Q_OBJECT
public:
    explicit PlainLiveTranscriptWindow(LiveTranscriptModel& model);

    void show() override;
    bool isVisible() const override { return QWidget::isVisible(); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void refresh();

    LiveTranscriptModel& model_;
    QPlainTextEdit* transcript_;
    QLabel* error_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace tandrel::views
