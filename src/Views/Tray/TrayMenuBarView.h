#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>

#include "App/MenuBarPresenter.h"
#include "App/PopoverActions.h"

namespace tandrel::views {

class PopoverWindow;

// The status item as a tray icon and the popover as a popup window by it. A click
// on the icon goes to the controller with the modifiers held (Alt or Ctrl copies).
class TrayMenuBarView final : public QObject, public MenuBarPresenter {
    Q_OBJECT
public:
    // `showSettings` opens the settings window; Quit ends the program through
    // QApplication::quit().
    TrayMenuBarView(MenuBarController& controller, PermissionManager& permissions, AccessibilityTrust& accessibility,
                    LiveTranscriptSwitch live, std::function<void()> showSettings);
    ~TrayMenuBarView() override;

    bool createStatusItem() override;
    void setStatusImage(const StatusIcon& icon) override;
    void setStatusToolTip(std::string_view toolTip) override;
    void setStatusOpacity(double opacity) override;
    void createPopover() override;
    void refreshPopover() override;
    void showPopover() override;
    void closePopover() override;
    bool isPopoverShown() const override;

    QSystemTrayIcon* trayIcon() const { return tray_.get(); }
    QWidget* popoverWindow() const;

private:
    void activated(QSystemTrayIcon::ActivationReason reason);
    void redrawIcon();

    MenuBarController& controller_;
    PopoverActions actions_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::unique_ptr<PopoverWindow> popover_;
    StatusIcon icon_;
    double opacity_ = 1.0;
    QHash<QString, QIcon> iconCache_;
};

}  // namespace tandrel::views
