/*
 * Puts a SettingsView in a top-level, stay-on-top window and tells the view when it comes on or
 * goes off screen. SettingsWindowHost keeps one window through a QPointer: a visible window gets a
 * fresh view, otherwise a new, centred window is built.
 */
#include "Views/Settings/SettingsWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace tandrel::views {

SettingsWindow::SettingsWindow(SettingsView::Parts parts) : QWidget(nullptr, Qt::Window), parts_(parts) {
    setObjectName("settingsWindow");
    setWindowTitle("Tandrel Settings");
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setMinimumSize(580, 480);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    replaceView();
}

void SettingsWindow::replaceView() {
    // The new view is built first, so replaceWidget can put it in the old view's place; the old
    // one is told to disappear, ending capture, before deletion.
    auto* next = new SettingsView(parts_, this);
    if (view_) {
        layout()->replaceWidget(view_, next);
        view_->disappeared();
        delete view_;
    } else {
        layout()->addWidget(next);
    }
    layout()->setAlignment(next, Qt::AlignHCenter);
    view_ = next;
    // During construction the window is hidden, so appeared waits for showEvent.
    if (isVisible()) view_->appeared();
}

void SettingsWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show and hide events come from the window system, such as minimising; only
    // show(), hide() and close() start or end the view's work.
    if (!event->spontaneous()) view_->appeared();
}

void SettingsWindow::hideEvent(QHideEvent* event) {
    if (!event->spontaneous()) view_->disappeared();
    QWidget::hideEvent(event);
}

void SettingsWindow::closeEvent(QCloseEvent* event) {
    view_->disappeared();
    QWidget::closeEvent(event);
}

// data() is null once the window is gone, and deleting null does nothing.
SettingsWindowHost::~SettingsWindowHost() { delete window_.data(); }

void SettingsWindowHost::show() {
    if (window_ && window_->isVisible()) {
        window_->replaceView();
        window_->raise();
        window_->activateWindow();
        return;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    // A closed window from before is replaced by a new one.
    if (window_) window_->deleteLater();
    auto* window = new SettingsWindow(parts_);
    const QRect visible = screen->availableGeometry();
    window->resize(580, 650);
    // 290 and 325 are half of 580 by 650, so the window's centre lands on the centre of the
    // screen's available area.
    window->move(visible.center() - QPoint(290, 325));
    window->show();
    window->raise();
    window->activateWindow();
    window_ = window;
}

}  // namespace tandrel::views
