#pragma once

#include <QWidget>
#include <vector>

#include "App/PopoverActions.h"
#include "App/PopoverPresentation.h"

class QLabel;
class QPushButton;
class QFrame;
class QHBoxLayout;
class QVBoxLayout;

namespace tandrel::views {

class StatusBadgeWidget;
class ErrorBannerWidget;
class RowButton;
class DropZoneView;

// The popover's content: name and status, the error, missing permissions with the
// buttons that grant them, live transcription, copying the last transcription,
// settings and quit.
// Follows the menu-bar controller and the permission manager while it lives.
class PopoverView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 310;

    explicit PopoverView(PopoverActions& actions, QWidget* parent = nullptr);

    QColor badgeColor(BadgeColor color) const;
    DropZoneView* dropZone() const { return dropZone_; }

private:
    void applyButtonStyle();
    QHBoxLayout* makeHeader();
    QWidget* makePermissions();
    QWidget* makeMicrophoneBlock(QWidget* parent);
    QHBoxLayout* makeFooter();
    void followModel();
    void refresh();

    PopoverActions& actions_;
    StatusBadgeWidget* badge_;
    ErrorBannerWidget* banner_;
    QFrame* permissionsDivider_;
    QWidget* permissions_;
    QWidget* microphoneBlock_;
    QPushButton* accessibilityButton_;
    RowButton* liveButton_;
    RowButton* copyButton_;
    DropZoneView* dropZone_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace tandrel::views
