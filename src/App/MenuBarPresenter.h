#pragma once

#include <string_view>

#include "App/StatusIcon.h"

namespace tandrel {

// The desktop side of the menu-bar controller: the tray icon and the popover, as a
// view implements them. Main thread only.
class MenuBarPresenter {
public:
    virtual ~MenuBarPresenter() = default;

    // Puts the icon in the tray; false when there is nowhere to put it.
    virtual bool createStatusItem() = 0;
    // Every image is drawn as a template: in the tray's text colour.
    virtual void setStatusImage(const StatusIcon& icon) = 0;
    virtual void setStatusToolTip(std::string_view toolTip) = 0;
    // One frame of the pulse; 1 is fully opaque.
    virtual void setStatusOpacity(double opacity) = 0;

    virtual void createPopover() = 0;
    // Replaces the popover's content by a freshly built view.
    virtual void refreshPopover() = 0;
    // Shows it by the icon (at the pointer where the tray gives no geometry).
    virtual void showPopover() = 0;
    virtual void closePopover() = 0;
    virtual bool isPopoverShown() const = 0;
};

}  // namespace tandrel
