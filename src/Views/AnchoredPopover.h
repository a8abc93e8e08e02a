#pragma once

#include <QElapsedTimer>
#include <QWidget>
#include <functional>

#include "App/PopoverPlacement.h"

namespace tandrel::views {

// A small panel that opens beside the control it belongs to and holds one content
// widget. It is a frameless tool window rather than a popup, so that screen readers
// reach its texts and buttons (Qt keeps popups out of the accessibility tree); like a
// popover it closes on Escape and when another window takes the focus, and tells its
// owner through `onDismissed` however it closed. Main thread only.
class AnchoredPopover final : public QWidget {
    Q_OBJECT
public:
    // `content` may be none until setContent.
    AnchoredPopover(QWidget* content, std::function<void()> onDismissed, const QString& accessibleName);

    using Side = PopoverSide;

    // Opens on the preferred side of the anchor (the other where the screen has no
    // room) and takes the focus.
    void present(QWidget* anchor, Side preferred = Side::below);
    QWidget* content() const { return content_; }
    // Replaces the content; the old one is deleted.
    void setContent(QWidget* content);
    // Opens it, or closes it when it is open or was closed a moment ago by the very
    // click on its anchor that is now asking (that click took the focus from it).
    bool toggle(QWidget* anchor, Side preferred = Side::below);

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* content_;
    std::function<void()> onDismissed_;
    bool wasActive_ = false;
    QElapsedTimer sinceFocusLost_;  // closed because another window took the focus
    QElapsedTimer sincePresented_;
};

}  // namespace tandrel::views
