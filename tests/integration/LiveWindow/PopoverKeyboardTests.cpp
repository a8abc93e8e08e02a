/*
 * Builds a real PopoverView over fakes for the microphone, accessibility, process launching,
 * activation and pasteboard, and checks it from the keyboard. Tab must reach the Live row, focus
 * must change how that row is painted, and Return must trigger the live start action. The
 * permission manager and menu bar controller are wired first, and the controller is set up with
 * the fake presenter before the actions are built from them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include "App/PopoverActions.h"
#include "App/PopoverPresentation.h"
#include "Views/Tray/PopoverView.h"
#include "doubles/App/FakeAccessibilityTrust.h"
#include "doubles/App/FakeApplicationActivation.h"
#include "doubles/App/FakeMenuBarPresenter.h"
#include "doubles/App/FakeProcessLauncher.h"
#include "doubles/Audio/FakeMicrophoneAccess.h"
#include "doubles/Insertion/FakePasteboard.h"
#include "doubles/Runtime/ManualMainQueue.h"
#include "support/QtTestApplication.h"

using namespace tandrel;
using namespace tandrel::testing;

namespace {

// Matches the button label exactly, converted from UTF-8; returns nullptr when no button has that
// label.
QPushButton* row(QWidget& popover, const char* title) {
    for (auto* button : popover.findChildren<QPushButton*>()) {
        if (button->text() == QString::fromUtf8(title)) return button;
    }
    return nullptr;
}

// Found by using the popover from the keyboard: Tab reached the Live and Copy rows
// without a visible mark, and Return did nothing on them.
TEST(PopoverRows, TheFocusedRowShowsAMarkAndReturnPressesIt) {
    application();
    ManualMainQueue queue;
    FakeMicrophoneAccess microphone;
    FakeAccessibilityTrust accessibility;
    FakeProcessLauncher launcher;
    FakeApplicationActivation activation;
    FakePasteboard pasteboard;
    PermissionManager permissions{microphone, accessibility, launcher, activation, queue};
    FakeMenuBarPresenter presenter;
    MenuBarController controller{queue, pasteboard, permissions};
    controller.setup(presenter);
    int liveStarts = 0;
    Published<bool> liveActive{false};
    // Only the live section gets a start callback, which counts presses; its stop and the other
    // two sections are left empty.
    PopoverActions actions{
        controller, permissions, accessibility, {.isActive = liveActive, .start = [&] { ++liveStarts; }, .stop = {}},
        {},         {}};
    views::PopoverView popover(actions);
    popover.show();
    popover.activateWindow();
    // The window must be active, or focus changes and key clicks would not reach the popover.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&popover));

    auto* live = row(popover, PopoverText::liveTranscript);
    ASSERT_TRUE(live);
    live->clearFocus();
    QTest::qWait(50);
    // Takes a reference image of the row without focus, after a short wait so the repaint has
    // happened.
    QImage unfocused = live->grab().toImage();
    // Up to 20 Tabs, each sent to the current focus widget, or to the popover when nothing has
    // focus, stopping once the Live row holds focus.
    for (int tabs = 0; tabs < 20 && !live->hasFocus(); ++tabs) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &popover, Qt::Key_Tab);
    }
    ASSERT_TRUE(live->hasFocus()) << "reached by Tab";
    EXPECT_NE(live->grab().toImage(), unfocused) << "a focus mark is painted";

    QTest::keyClick(live, Qt::Key_Return);
    // qWaitFor processes events for up to 1000 ms until the start callback has run once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return liveStarts == 1; }, 1000)) << "Return presses the row";
}

}  // namespace
