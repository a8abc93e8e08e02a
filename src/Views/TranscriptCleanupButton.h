#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "Runtime/Published.h"
#include "UI/TranscriptCleanupButtonModel.h"

class QLabel;
class QPushButton;

namespace tandrel::views {

class ChromeIconButton;
class AnchoredPopover;
class BusySpinner;

// What the AI features need, with a re-check and a link to the agent's install page.
class CodexRequirementsPopover final : public QWidget {
    Q_OBJECT
public:
    static constexpr int popoverWidth = 330;

    CodexRequirementsPopover(std::function<void()> onCheckAgain, std::function<void()> onGetCodex,
                             QWidget* parent = nullptr);

    QPushButton* checkAgainButton() const { return checkAgain_; }
    QPushButton* getCodexButton() const { return getCodex_; }

private:
    QPushButton* checkAgain_;
    QPushButton* getCodex_;
};

// The AI cleanup control of a transcript window: a spinner while its cleanup runs,
// otherwise the sparkles button, which re-checks for the agent and then either calls
// the host's action or opens the requirements popover.
class TranscriptCleanupButton final : public QWidget {
    Q_OBJECT
public:
    TranscriptCleanupButton(CodexCapabilityModel& capability, std::function<void()> action,
                            std::function<void()> openInstallPage, QWidget* parent = nullptr);
    ~TranscriptCleanupButton() override;

    void setState(bool isRunning, bool hasTranscript);

    TranscriptCleanupButtonModel& model() { return model_; }
    ChromeIconButton* iconButton() const { return button_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void presentRequirements(bool presented);

    TranscriptCleanupButtonModel model_;
    bool isRunning_ = false;
    bool hasTranscript_ = false;
    ChromeIconButton* button_;
    BusySpinner* spinner_;
    QLabel* badge_;
    std::unique_ptr<AnchoredPopover> popover_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace tandrel::views
