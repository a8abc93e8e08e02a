/*
 * Tests the layout arithmetic of the live window: how wide the summary sidebar is shown, how the
 * window grows and shrinks when the sidebar opens and closes, how a divider drag moves the width,
 * how the width setting is stored and where the borders of the frameless window act as resize
 * edges. The layout functions are pure except for the collapsed width, which opening writes
 * through a reference and closing reads back. The drag object and the setting over a defaults
 * double hold the only other state.
 */
#include <gtest/gtest.h>

#include <limits>

#include "Live/LiveWindowLayout.h"
#include "Live/SummaryDividerDrag.h"
#include "Live/SummarySidebarWidthSetting.h"
#include "doubles/Settings/FakeUserDefaults.h"

using namespace tandrel;
using namespace tandrel::testing;
namespace Layout = LiveWindowLayout;

namespace {

TEST(LiveWindowLayout, SidebarWidthIsClampedForTheRow) {
    struct Case {
        double available, stored, shown;
    };
    // The shown width is the stored width clamped between 250 and available − 316, with 250
    // winning when the two bounds cross: 400 − 316 = 84, yet 250 is shown. NaN gives the default
    // 330.
    const Case cases[] = {
        {632, 330, 316},    // the narrowest window with the sidebar: 660 − 2 × 14
        {632, 100, 250},    // raised to the minimum
        {632, 5000, 316},   // A − 316
        {1000, 330, 330},   // fits
        {1000, 5000, 684},  // A − 316
        {400, 330, 250},    // never below 250, even squeezing the transcript
        {1000, std::numeric_limits<double>::quiet_NaN(), 330},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(Layout::summarySidebarWidth(c.available, c.stored), c.shown)
            << c.available << " / " << c.stored;
    }
}

TEST(LiveWindowLayout, OpeningGrowsBy330AndNearTheRightEdgeShiftsLeftClamped) {
    const Rect screen{.x = 0, .y = 25, .width = 1440, .height = 850};
    struct Case {
        const char* name;
        Rect frame;
        Rect opened;
    };
    // The window grows by 330 to at least 660 (300 + 330 = 630 becomes 660). If the grown frame
    // would pass the screen's right edge it moves left by the whole growth, but never past the
    // screen's left edge: 840 moves to 510, while 50 can only move to 0. A right edge landing
    // exactly on 1440 does not move.
    const Case cases[] = {
        {"500 wide grows to 830 in place", {100, 200, 500, 350}, {100, 200, 830, 350}},
        {"430 wide grows to 760", {100, 200, 430, 350}, {100, 200, 760, 350}},
        {"narrower than 330 grows to 660", {100, 200, 300, 350}, {100, 200, 660, 350}},
        {"100 from the right edge: moves left by the whole growth", {840, 200, 500, 350}, {510, 200, 830, 350}},
        {"50 from the left edge as well: moves only 50", {50, 200, 1290, 350}, {0, 200, 1620, 350}},
        {"exactly at the right edge after growing: stays", {610, 200, 500, 350}, {610, 200, 830, 350}},
    };
    for (const auto& c : cases) {
        int collapsed = 0;
        // Opening writes the width before growing into collapsed, which closing later reads.
        auto resize = Layout::resizeForSidebar(true, c.frame, screen, collapsed);
        EXPECT_EQ(resize.frame, c.opened) << c.name;
        EXPECT_EQ(collapsed, c.frame.width) << c.name;
        EXPECT_EQ(resize.minimumContentWidth, 660) << c.name;
        EXPECT_EQ(resize.minimumContentHeight, 180) << c.name;
    }
    int collapsed = 0;
    auto offScreen = Layout::resizeForSidebar(true, {2000, 0, 500, 350}, std::nullopt, collapsed);
    // Without a screen the frame grows in place, even far off to the right.
    EXPECT_EQ(offScreen.frame, (Rect{2000, 0, 830, 350})) << "no screen: no shift";
}

TEST(LiveWindowLayout, ClosingRestoresTheRememberedWidthInPlace) {
    int collapsed = 0;
    Layout::resizeForSidebar(true, {100, 200, 500, 350}, std::nullopt, collapsed);
    // The user widened the window to 1000 and moved it meanwhile.
    auto closed = Layout::resizeForSidebar(false, {40, 220, 1000, 400}, std::nullopt, collapsed);
    EXPECT_EQ(closed.frame, (Rect{40, 220, 500, 400}));
    EXPECT_EQ(closed.minimumContentWidth, 430);
}

TEST(SummaryDividerDrag, StartsFromTheShownWidthAndClampsEveryStep) {
    SummaryDividerDrag drag;
    // Stored 5000 shows as 316 in a 632 row: the drag starts from 316.
    EXPECT_DOUBLE_EQ(drag.changed(10, 632, 5000), 306);
    EXPECT_DOUBLE_EQ(drag.changed(-40, 632, 306), 316) << "from the start width, clamped";
    // 316 − 200 = 116 is raised to the minimum of 250.
    EXPECT_DOUBLE_EQ(drag.changed(200, 632, 316), 250);
    EXPECT_TRUE(drag.isDragging());
    drag.ended();
    EXPECT_FALSE(drag.isDragging());
    // After ended, the next drag starts from the newly shown width: 330 + 100 = 430.
    EXPECT_DOUBLE_EQ(drag.changed(-100, 1000, 330), 430) << "a new drag starts afresh";
}

TEST(SummarySidebarWidthSetting, DefaultsTo330AndKeepsAnyStoredNumber) {
    FakeUserDefaults defaults;
    SummarySidebarWidthSetting setting(defaults);
    // Nothing is stored yet, so the default 330 is returned.
    EXPECT_DOUBLE_EQ(setting.width(), 330);
    setting.setWidth(412.5);
    EXPECT_EQ(defaults.real("liveTranscript.summarySidebarWidth"), 412.5);
    EXPECT_DOUBLE_EQ(setting.width(), 412.5);
    defaults.setReal("liveTranscript.summarySidebarWidth", 12);
    // The setting returns any finite stored number; a string or infinity falls back to 330.
    EXPECT_DOUBLE_EQ(setting.width(), 12) << "clamped only when shown";
    defaults.setString("liveTranscript.summarySidebarWidth", "wide");
    EXPECT_DOUBLE_EQ(setting.width(), 330);
    defaults.setReal("liveTranscript.summarySidebarWidth", std::numeric_limits<double>::infinity());
    EXPECT_DOUBLE_EQ(setting.width(), 330);
}

TEST(LiveWindowLayout, ResizeEdgesAreTheBordersOfTheFramelessWindow) {
    using Edges = Layout::ResizeEdges;
    struct Case {
        const char* name;
        double x, y;
        Edges edges;
    };
    // In a 500 × 350 window, points on the first few units of a side act as resize edges: y 4
    // counts as top while x 5 is already inside. A corner sets two edges, and points at or beyond
    // the size, or at negative coordinates, set none.
    const Case cases[] = {
        {"inside", 250, 175, {}},
        {"left border", 0, 175, {.left = true}},
        {"just past the left border", 5, 175, {}},
        {"right border", 499, 175, {.right = true}},
        {"top border", 250, 4, {.top = true}},
        {"bottom-right corner", 497, 348, {.right = true, .bottom = true}},
        {"top-left corner", 1, 1, {.left = true, .top = true}},
        {"outside", 500, 175, {}},
        {"left of the window", -1, 175, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Layout::resizeEdgesAt(c.x, c.y, 500, 350), c.edges) << c.name;
}

}  // namespace
