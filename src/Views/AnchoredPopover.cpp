/*
 * Opens and closes the anchored popover. present sizes the popover to its content, places it
 * through popoverOrigin against the anchor's screen, then shows and activates it. Losing
 * activation after a short settling time hides it. Every hide, whether by Escape, toggle or focus
 * loss, calls onDismissed_ through hideEvent. Two timers work together: sincePresented_ covers the
 * first moments after opening, and sinceFocusLost_ lets toggle ignore the anchor click that has
 * just closed the popover.
 */
#include "Views/AnchoredPopover.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace tandrel::views {

AnchoredPopover::AnchoredPopover(QWidget* content, std::function<void()> onDismissed, const QString& accessibleName)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      content_(nullptr),
      onDismissed_(std::move(onDismissed)) {
    setAccessibleName(accessibleName);
    // The layout is owned by this widget and is what layout() returns in setContent; the 1 px
    // margins leave room for the border paintEvent draws.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1);
    if (content) setContent(content);
}

void AnchoredPopover::setContent(QWidget* content) {
    if (content_) {
        layout()->removeWidget(content_);
        content_->hide();
        // Deleted later, on the event loop, rather than inside the event that is replacing it.
        content_->deleteLater();
    }
    content_ = content;
    layout()->addWidget(content_);
    // Resizes to the new content at once, so present measures the right size.
    adjustSize();
}

void AnchoredPopover::present(QWidget* anchor, Side preferred) {
    adjustSize();
    // The anchor's rectangle in global screen coordinates, the same space as the available
    // geometry.
    QRect area(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    QScreen* screen = anchor->screen() != nullptr ? anchor->screen() : QGuiApplication::primaryScreen();
    // Without a screen there is nothing to keep it on.
    QRect available = screen != nullptr ? screen->availableGeometry() : QRect(-(1 << 20), -(1 << 20), 1 << 21, 1 << 21);
    auto origin = popoverOrigin({area.x(), area.y(), area.width(), area.height()}, width(), height(),
                                {available.x(), available.y(), available.width(), available.height()}, preferred);
    move(origin.x, origin.y);
    // Started before show, so the activation changes caused by this show fall inside the settling
    // time.
    sincePresented_.start();
    show();
    raise();
    activateWindow();
}

bool AnchoredPopover::toggle(QWidget* anchor, Side preferred) {
    constexpr qint64 sameClickMilliseconds = 300;
    if (isVisible()) {
        hide();
        return false;
    }
    // Example: the anchor click takes the focus and closes the popover at t; its toggle arrives at
    // t+100 ms, which is under 300, so the popover stays closed.
    if (sinceFocusLost_.isValid() && sinceFocusLost_.elapsed() < sameClickMilliseconds) return false;
    present(anchor, preferred);
    return true;
}

void AnchoredPopover::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange) return;
    // Only a popover that has been active treats losing activation as a reason to close.
    if (isActiveWindow()) {
        wasActive_ = true;
    } else if (wasActive_) {
        // The window manager may still be settling the focus after the click that
        // opened it (the click activates the anchor's window too): not the user leaving.
        constexpr qint64 settlingMilliseconds = 400;
        if (sincePresented_.elapsed() < settlingMilliseconds) {
            // Takes the activation back and stays open.
            activateWindow();
            return;
        }
        sinceFocusLost_.start();
        // hide() reaches hideEvent, which tells the owner.
        hide();
    }
}

void AnchoredPopover::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void AnchoredPopover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The window background, then a 1 px border in the palette's mid colour inside the edge.
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void AnchoredPopover::hideEvent(QHideEvent* event) {
    // Reset so that after the next present, losing activation counts only once the popover has
    // been active again.
    wasActive_ = false;
    QWidget::hideEvent(event);
    if (onDismissed_) onDismissed_();
}

}  // namespace tandrel::views
