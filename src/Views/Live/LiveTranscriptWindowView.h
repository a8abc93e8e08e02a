#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Assistant/CodexCapabilityModel.h"
#include "Live/LiveTranscriptWindow.h"
#include "Live/LiveWindowLayout.h"
#include "Live/SummaryDividerDrag.h"
#include "Live/SummarySidebarWidthSetting.h"
#include "LiveAudio/SystemAudioSourceCatalog.h"
#include "Platform/MarkdownRenderer.h"
#include "Platform/UserDefaults.h"
#include "Runtime/MainQueue.h"

class QLabel;
class QPushButton;
class QVariantAnimation;

namespace tandrel::views {

class ApplicationQuitWatch;
class LiveTranscriptPane;
class LiveTranscriptTitlebar;
class SummarySidebarPane;

// What the live window needs beside the model and the controls.
struct LiveTranscriptWindowServices {
    MainQueue& mainQueue;
    // Keeps the sidebar's width ("liveTranscript.summarySidebarWidth").
    UserDefaults& userDefaults;
    CodexCapabilityModel& codexCapability;
    SystemAudioSourceCatalog& sourceCatalog;
    const MarkdownRenderer& markdownRenderer;
    // "Open Sound Settings" of the error row.
    std::function<void()> openSoundSettings;
    // "Get Codex CLI" of the summary pane and of the AI cleanup button's popover.
    std::function<void()> openCodexInstallPage;
    // Puts the native window on every workspace; false when it could not.
    std::function<bool(std::uint32_t window)> showOnAllWorkspaces;
    // Whether a compositor shows translucent windows; without one the window is filled plainly.
    std::function<bool()> isCompositing;
};

// The divider between the transcript and the summary: dragging it sets the summary's
// width, which is stored on every step.
class SummaryDivider final : public QWidget {
    Q_OBJECT
public:
    SummaryDivider(std::function<void(double translation)> dragged, std::function<void()> ended,
                   QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void(double)> dragged_;
    std::function<void()> ended_;
    std::optional<double> pressX_;
    bool moved_ = false;
};

// The row of the transcript pane and, while the sidebar shows, the divider and the
// summary pane at the width the layout allows. `reveal` (0 to 1) slides the sidebar
// in from the trailing edge and fades it while it opens or closes.
class LiveTranscriptPanesRow final : public QWidget {
    Q_OBJECT
public:
    LiveTranscriptPanesRow(QWidget* transcript, SummaryDivider* divider, QWidget* summary,
                           std::function<double()> storedWidth, QWidget* parent = nullptr);

    void setReveal(double reveal);
    double reveal() const { return reveal_; }
    double summaryWidth() const;
    void relayout();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* transcript_;
    SummaryDivider* divider_;
    QWidget* summary_;
    std::function<double()> storedWidth_;
    double reveal_ = 0;
};

// The live transcription window: a frameless tool window that stays on top on every
// workspace and appears without taking the focus. Its own title bar moves it and holds
// the controls; below it the transcript pane, on request the summary sidebar behind a
// divider, and the error row. Opening the sidebar grows the window (and closing it
// shrinks it back), animated. Closing only hides it. Main thread only.
class LiveTranscriptWindowView final : public QWidget, public LiveTranscriptWindow {
    Q_OBJECT
public:
    static constexpr int sidebarAnimationMilliseconds = 200;

    LiveTranscriptWindowView(LiveTranscriptModel& model, LiveTranscriptControls& controls,
                             const LiveTranscriptWindowServices& services);
    ~LiveTranscriptWindowView() override;

    void show() override;
    bool isVisible() const override { return QWidget::isVisible(); }

    LiveTranscriptTitlebar* titlebar() const { return titlebar_; }
    LiveTranscriptPane* transcriptPane() const { return transcriptPane_; }
    SummarySidebarPane* summaryPane() const { return summaryPane_; }
    LiveTranscriptPanesRow* panesRow() const { return panesRow_; }
    QLabel* errorLabel() const { return errorMessage_; }
    QPushButton* soundSettingsButton() const { return soundSettings_; }
    bool isAnimatingSidebar() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    // A close caused by the program quitting is not reported: it is not the user's.
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void refreshErrorRow();
    void setSummarySidebarVisible(bool visible);
    void dividerDragged(double translation);

    LiveTranscriptModel& model_;
    LiveTranscriptControls& controls_;
    LiveTranscriptWindowServices services_;
    SummarySidebarWidthSetting sidebarWidth_;
    SummaryDividerDrag dividerDrag_;
    Published<bool> isFollowingTranscript_{true};
    int collapsedWidth_ = LiveWindowLayout::initialWidth;
    bool wasPlaced_ = false;
    bool translucent_ = false;
    ApplicationQuitWatch* quitWatch_;

    LiveTranscriptTitlebar* titlebar_;
    LiveTranscriptPane* transcriptPane_;
    SummarySidebarPane* summaryPane_;
    LiveTranscriptPanesRow* panesRow_;
    QWidget* errorRow_;
    QLabel* errorMessage_;
    QPushButton* soundSettings_;
    QVariantAnimation* sidebarAnimation_;
    std::vector<Subscription> subscriptions_;
};

// The factory the live transcription coordinator makes its window with. `services`
// must outlive every window it makes.
LiveTranscriptWindowFactory makeLiveTranscriptWindowFactory(LiveTranscriptWindowServices services);

// The live window once it has been made, e.g. for a dialog that is modal on it; none before.
QWidget* findLiveTranscriptWindow();

}  // namespace tandrel::views
