#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "Views/Live/LivePaneSources.h"

class QLabel;
class QPushButton;
class QStackedWidget;

namespace tandrel::views {

class AnchoredPopover;
class BusySpinner;
class ChromeIconButton;
class RichMarkdownView;

// The live window's summary card: a header with the progress indicator and the
// context, update and copy buttons, and a body chosen by the summary's state (a
// placeholder, the ChatGPT sign-in prompt, an error with "Try Again" and "Get Codex
// CLI", or the rendered Markdown). Actions go to the summary coordinator of the
// controls. Main thread only.
class SummarySidebarPane final : public QWidget {
    Q_OBJECT
public:
    explicit SummarySidebarPane(LivePaneSources sources, QWidget* parent = nullptr);
    ~SummarySidebarPane() override;

    ChromeIconButton* contextButton() const { return context_; }
    ChromeIconButton* updateButton() const { return update_; }
    ChromeIconButton* copyButton() const { return copy_; }
    BusySpinner* progress() const { return progress_; }
    QLabel* placeholder() const { return placeholder_; }
    QPushButton* connectButton() const { return connect_; }
    QPushButton* tryAgainButton() const { return tryAgain_; }
    QPushButton* getCodexButton() const { return getCodex_; }
    QLabel* errorMessage() const { return errorMessage_; }
    RichMarkdownView* markdownView() const { return markdown_; }
    QWidget* currentBody() const;
    AnchoredPopover* contextEditor() const { return contextEditor_.get(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void toggleContextEditor();
    void closeContextEditor();

    LivePaneSources sources_;
    BusySpinner* progress_;
    ChromeIconButton* context_;
    ChromeIconButton* update_;
    ChromeIconButton* copy_;
    QStackedWidget* body_;
    QLabel* placeholder_;
    QWidget* signInPage_;
    QLabel* signInPrompt_;
    QPushButton* connect_;
    QWidget* errorPage_;
    QLabel* errorMessage_;
    QPushButton* tryAgain_;
    QPushButton* getCodex_;
    RichMarkdownView* markdown_;
    std::unique_ptr<AnchoredPopover> contextEditor_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace tandrel::views
