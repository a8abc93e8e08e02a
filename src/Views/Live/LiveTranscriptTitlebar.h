#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "Live/LiveWindowControls.h"
#include "Views/Live/LivePaneSources.h"
#include "Views/Live/PendingWindowDrag.h"

class QLabel;

namespace tandrel::views {

class AudioSourceControl;
class ChromeIconButton;

// A ChromeIconButton with a badge over its top trailing corner (the listening toggle's
// red dot, the summary toggle's exclamation mark). The badge takes no clicks and is
// hidden from screen readers.
class BadgedIconButton final : public QWidget {
    Q_OBJECT
public:
    BadgedIconButton(std::function<void()> action, QWidget* parent = nullptr);

    void setLook(const ControlLook& look);
    ChromeIconButton* button() const { return button_; }
    ControlBadge badge() const { return look_.badge; }

protected:
    void changeEvent(QEvent* event) override;

private:
    class BadgeView;

    void refresh();

    ChromeIconButton* button_;
    BadgeView* badgeView_;
    ControlLook look_;
};

// The live window's own title bar: a drag area that moves the window, the title, the
// close button at the leading end and, at the trailing end, the audio source, the
// audio recording, the listening and the summary controls. Every control shows the
// model and sends its action to the controls. Main thread only.
class LiveTranscriptTitlebar final : public QWidget {
    Q_OBJECT
public:
    // `close` is the close button's action.
    LiveTranscriptTitlebar(LivePaneSources sources, std::function<void()> close, QWidget* parent = nullptr);

    AudioSourceControl* audioSourceControl() const { return audioSource_; }
    ChromeIconButton* audioRecordingButton() const { return recording_->button(); }
    ChromeIconButton* listeningButton() const { return listening_->button(); }
    ChromeIconButton* summaryButton() const { return summary_->button(); }
    const BadgedIconButton* listeningControl() const { return listening_; }
    const BadgedIconButton* summaryControl() const { return summary_; }
    ChromeIconButton* closeButton() const { return close_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    LivePaneSources sources_;
    std::function<void()> closeWindow_;
    QLabel* title_;
    ChromeIconButton* close_;
    AudioSourceControl* audioSource_;
    BadgedIconButton* recording_;
    BadgedIconButton* listening_;
    BadgedIconButton* summary_;
    PendingWindowDrag drag_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace tandrel::views
