/*
 * Test double for the menu bar presenter that records calls instead of drawing: counters for
 * status items, popovers, refreshes, shows and closes, every image and opacity in call order, and
 * the latest tool tip.
 */
#pragma once

#include <string>
#include <vector>

#include "App/MenuBarPresenter.h"

namespace tandrel::testing {

class FakeMenuBarPresenter final : public MenuBarPresenter {
public:
    bool createStatusItem() override {
        ++statusItemsCreated;
        // The attempt is counted even when hasTray is false, so tests can see that creation was
        // tried without a tray.
        return hasTray;
    }
    void setStatusImage(const StatusIcon& icon) override { images.push_back(icon); }
    void setStatusToolTip(std::string_view text) override { toolTip = std::string(text); }
    void setStatusOpacity(double opacity) override { opacities.push_back(opacity); }
    void createPopover() override { ++popoversCreated; }
    void refreshPopover() override { ++refreshes; }
    void showPopover() override {
        shown = true;
        ++shows;
    }
    void closePopover() override {
        shown = false;
        ++closes;
    }
    bool isPopoverShown() const override { return shown; }

    bool hasTray = true;
    int statusItemsCreated = 0, popoversCreated = 0, refreshes = 0, shows = 0, closes = 0;
    bool shown = false;
    std::vector<StatusIcon> images;
    std::string toolTip;
    std::vector<double> opacities;
};

}  // namespace tandrel::testing
