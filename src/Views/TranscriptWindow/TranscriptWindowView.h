#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "Live/SummaryContextProvider.h"
#include "Runtime/Published.h"
#include "UI/TranscriptCleanupButtonModel.h"
#include "UI/TranscriptWindowController.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace tandrel::views {

class TranscriptCleanupButton;

// What every transcript window's view shares: the agent capability of the cleanup
// button, the install page it links to, and the summary context a cleanup sends.
struct TranscriptWindowViewServices {
    CodexCapabilityModel& capability;
    std::function<void()> openInstallPage;
    const SummaryContextProvider& summaryContext;
};

// The imported file's transcript window: header, a panel by state (progress, failure,
// or the editable transcript with its count and AI cleanup button) and the copy
// footer; everything it shows follows the model.
class TranscriptWindowView final : public QWidget {
    Q_OBJECT
public:
    TranscriptWindowView(TranscriptWindowController& controller, const TranscriptWindowViewServices& services);
    ~TranscriptWindowView() override;

    // The controller is going away; the view no longer reports to it.
    void detach();

    QPlainTextEdit* editor() const { return editor_; }
    QPushButton* copyButton() const { return copyButton_; }
    TranscriptCleanupButton* cleanupButton() const { return cleanupButton_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void refresh();

    TranscriptWindowController* controller_;
    TranscriptWindowModel* model_;
    QLabel* caption_;
    QLabel* title_;
    QLabel* subtitle_;
    QStackedWidget* panel_;
    QLabel* failureMessage_;
    QLabel* count_;
    TranscriptCleanupButton* cleanupButton_;
    QPlainTextEdit* editor_;
    QLabel* footer_;
    QPushButton* copyButton_;
    std::vector<Subscription> subscriptions_;
};

// The window port over the view; the view is deleted once control is back in the event loop.
class QtTranscriptWindow final : public TranscriptWindow {
public:
    QtTranscriptWindow(TranscriptWindowController& controller, const TranscriptWindowViewServices& services);
    ~QtTranscriptWindow() override;

    void setTitle(const std::string& title) override;
    Rect frame() const override;
    Rect screenArea() const override;
    void moveTo(const Rect& frame) override;
    void orderFront() override;
    void makeKey() override;

    TranscriptWindowView* view() const { return view_; }

private:
    QPointer<TranscriptWindowView> view_;
};

}  // namespace tandrel::views
