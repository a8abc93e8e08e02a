#pragma once

#include <QPointer>
#include <QWidget>

#include "Views/Settings/SettingsView.h"

namespace tandrel::views {

// The "Tandrel Settings" window around a SettingsView. Closing and hiding are both
// hooked, so that capture ends however the window goes away.
class SettingsWindow final : public QWidget {
    Q_OBJECT
public:
    explicit SettingsWindow(SettingsView::Parts parts);

    // Puts a fresh view in place (the window is reused while visible).
    void replaceView();
    SettingsView* view() const { return view_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    SettingsView::Parts parts_;
    SettingsView* view_ = nullptr;
};

// Shows the settings window: reuses the visible one with a fresh view, or builds a
// new one, centred on the primary screen, when there is none or it was closed.
class SettingsWindowHost {
public:
    explicit SettingsWindowHost(SettingsView::Parts parts) : parts_(parts) {}
    ~SettingsWindowHost();
    SettingsWindowHost(const SettingsWindowHost&) = delete;
    SettingsWindowHost& operator=(const SettingsWindowHost&) = delete;

    void show();
    SettingsWindow* window() const { return window_; }

private:
    SettingsView::Parts parts_;
    QPointer<SettingsWindow> window_;
};

}  // namespace tandrel::views
