/*
 * Integration tests run against a live X display with a system tray and a window manager, driving
 * real clicks and focus changes through xdotool and reading the results back from both X and Qt.
 * DesktopFixture makes sure the shared test application exists and supplies a main queue.
 * TrayFixture layers fakes for microphone, accessibility, launcher, activation and pasteboard
 * under a real PermissionManager, MenuBarController and TrayMenuBarView. Tests wait on conditions
 * with waitUntil and let time pass with pump. WatchedDisplay wraps the real indicator display so a
 * test can reach the window it made.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QThread>
#include <QWindow>
#include <cstdio>
#include <memory>
#include <string>

#include "App/MenuBarController.h"
#include "Linux/Qt/QtApplicationActivation.h"
#include "Linux/Qt/QtMainQueue.h"
#include "UI/RecordingIndicatorWindowController.h"
#include "Views/Indicator/RecordingIndicatorView.h"
#include "Views/StartRefusal.h"
#include "Views/Tray/TrayMenuBarView.h"
#include "doubles/App/FakeAccessibilityTrust.h"
#include "doubles/App/FakeApplicationActivation.h"
#include "doubles/App/FakeProcessLauncher.h"
#include "doubles/Audio/FakeMicrophoneAccess.h"
#include "doubles/Insertion/FakePasteboard.h"
#include "support/MarkupLookingText.h"
#include "support/QtTestApplication.h"

using namespace tandrel;
using namespace tandrel::testing;

namespace {

// Collects the command's whole output through popen. If popen fails, the pointer is null and the
// result is empty. Trailing newlines are stripped so "xdotool getwindowfocus" compares equal to a
// decimal window id.
std::string run(const std::string& command) {
    std::string output;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    char buffer[256];
    while (pipe && fgets(buffer, sizeof buffer, pipe.get())) output += buffer;
    while (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
}

// The predicate is never true, so waitUntil spends the full time given.
void pump(int milliseconds) {
    waitUntil([] { return false; }, milliseconds);
}

// A window of another kind: counts the presses it receives.
class ClientWindow final : public QLineEdit {
public:
    // Read by the click-through test to tell whether a press reached this window.
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        ++presses;
        QLineEdit::mousePressEvent(event);
    }
};

std::string focusedWindow() { return run("xdotool getwindowfocus"); }

// Succeeds only when X reports this window as focused (its decimal winId) and Qt also gives it
// focus, so both views agree before a test relies on the focus.
bool focusClient(ClientWindow& client) {
    client.show();
    client.raise();
    client.activateWindow();
    auto id = std::to_string(client.winId());
    return waitUntil([&] { return focusedWindow() == id && client.hasFocus(); });
}

struct DesktopFixture : ::testing::Test {
    DesktopFixture() { application(); }

    platform::QtMainQueue queue;
};

// The program's windows send their images over the X connection: Qt's switch for that
// is set only while the application is made, so programs started from it (a browser,
// a file manager) draw as they would anyway.
TEST_F(DesktopFixture, ProgramsStartedFromTheApplicationDoNotInheritItsQtSwitch) {
    // printenv exits with an error when the variable is absent, so the shell falls back to
    // printing "unset".
    EXPECT_EQ(run("printenv QT_XCB_NO_MITSHM || echo unset"), "unset");
}

// A refused launch names its files and the reason (another program's error message,
// say) as they are: never read as markup, never an image of a local file.
TEST_F(DesktopFixture, ARefusedLaunchShowsItsNamesAndReasonAsPlainText) {
    MarkupLookingText markup;
    for (const auto& text : markup.texts()) {
        SCOPED_TRACE(text.toStdString());
        const auto headline = "Tandrel did not open " + text;
        const auto details = "Tandrel did not open \u201C" + text + "\u201D: " + text;
        auto box = views::launchRefusalBox(headline.toStdString(), details.toStdString());
        box->show();
        // Labels are read only after the box is exposed. The pump that follows gives layout and
        // painting time to finish.
        ASSERT_TRUE(waitUntil([&] { return box->windowHandle() && box->windowHandle()->isExposed(); }));
        pump(100);
        QStringList shown;
        // Collects what each label actually shows, so a text rendered as markup would fail to
        // match its plain form.
        for (auto* label : box->findChildren<QLabel*>()) shown << MarkupLookingText::shownText(*label);
        EXPECT_TRUE(shown.contains(headline)) << shown.join(" | ").toStdString();
        EXPECT_TRUE(shown.contains(details)) << shown.join(" | ").toStdString();
        EXPECT_FALSE(MarkupLookingText::showsImage(*box));
    }
}

struct TrayFixture : DesktopFixture {
    FakeMicrophoneAccess microphone;
    FakeAccessibilityTrust accessibility;
    FakeProcessLauncher launcher;
    FakeApplicationActivation activation;
    FakePasteboard pasteboard;
    // Members are built in declaration order: permissions uses the fakes above it, controller uses
    // permissions, and view uses controller. Moving a line up would hand over references to
    // objects not yet constructed.
    PermissionManager permissions{microphone, accessibility, launcher, activation, queue};
    MenuBarController controller{queue, pasteboard, permissions};
    Published<bool> liveActive{false};
    views::TrayMenuBarView view{
        controller, permissions, accessibility, {.isActive = liveActive, .start = {}, .stop = {}}, [] {}};
};

TEST_F(TrayFixture, TheIconSitsInTheTrayAndClicksOpenOrCopy) {
    ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
    controller.setup(view);
    ASSERT_NE(view.trayIcon(), nullptr);
    EXPECT_TRUE(view.trayIcon()->isVisible());
    EXPECT_EQ(view.trayIcon()->toolTip().toStdString(),
              "Tandrel\nAlt-click or Ctrl-click to copy the last transcription");
    // Until the tray embeds the icon its geometry is the unplaced 0,0; trayer sits bottom right.
    ASSERT_TRUE(waitUntil([&] { return view.trayIcon()->geometry().topLeft() != QPoint(0, 0); })) << "embedded";
    pump(300);
    // The centre is taken only after the icon is embedded and given time to settle. Clicks aimed
    // at an unplaced icon would miss it.
    QPoint centre = view.trayIcon()->geometry().center();
    std::string moveThere = "xdotool mousemove " + std::to_string(centre.x()) + " " + std::to_string(centre.y());

    run(moveThere + " click 1");
    ASSERT_TRUE(waitUntil([&] { return view.popoverWindow()->isVisible(); })) << "a plain click opens the popover";
    EXPECT_TRUE(controller.isPopoverShown.get());
    QRect popover = view.popoverWindow()->frameGeometry();
    QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_TRUE(screen.contains(popover)) << "kept on the screen";
    // The tray sits at the bottom of the screen, so the popover must end above the icon's top
    // edge.
    EXPECT_LE(popover.bottom(), view.trayIcon()->geometry().top()) << "above an icon at the bottom";

    run(moveThere + " click 1");
    EXPECT_TRUE(waitUntil([&] { return !view.popoverWindow()->isVisible(); })) << "a second click closes it";
    // Waits long enough that a popover reopened by the same click would show up in the check
    // below.
    pump(400);
    EXPECT_FALSE(view.popoverWindow()->isVisible()) << "and does not open it again";

    controller.addTranscription("words to copy");
    // Alt-click is the window manager's here (openbox moves windows with Alt and the
    // left button) and never reaches the tray; the controller's routing of both
    // modifiers is covered by its unit tests.
    for (const char* key : {"ctrl"}) {
        SCOPED_TRACE(key);
        // Clearing the pasteboard first means has_value can only come from this click.
        pasteboard.contents.reset();
        pump(400);
        // Holds the modifier around a left click at the icon's centre, all in one xdotool command.
        run(moveThere + " keydown " + key + " click 1 keyup " + key);
        EXPECT_TRUE(waitUntil([&] { return pasteboard.contents.has_value(); }));
        EXPECT_EQ(pasteboard.contents, std::optional<std::string>("words to copy"));
        pump(200);
        EXPECT_FALSE(view.popoverWindow()->isVisible()) << "a modifier click does not open the popover";
    }
}

TEST_F(TrayFixture, StatesSwapTheIconAndPulseFrameByFrame) {
    controller.setup(view);
    // A 22-pixel render of the icon gives an image to compare before and after each state change.
    auto before = view.trayIcon()->icon().pixmap(22).toImage();
    controller.updateState(AppState::recording());
    ASSERT_TRUE(waitUntil([&] { return controller.pulse().isRunning(); }));
    auto recording = view.trayIcon()->icon().pixmap(22).toImage();
    EXPECT_NE(before, recording);
    pump(250);
    // After 250 ms of pulsing, opacity below 0.9 shows the animation is advancing frame by frame,
    // not stuck at full strength.
    EXPECT_LT(controller.pulse().opacity.get(), 0.9) << "fading";
    controller.updateState(AppState::idle());
    ASSERT_TRUE(waitUntil([&] { return !controller.pulse().isRunning(); }));
    // Back to idle, the icon must match the first image exactly.
    EXPECT_EQ(view.trayIcon()->icon().pixmap(22).toImage(), before);
}

// Keeps the indicator window it made, for the test to look at.
class WatchedDisplay final : public RecordingIndicatorDisplay {
public:
    std::optional<Rect> mainScreenFrame() const override { return real.mainScreenFrame(); }
    // The window is created by the real display and also remembered as a QWidget. If it is not a
    // QWidget, dynamic_cast leaves last null, which the tests assert against.
    std::unique_ptr<RecordingIndicatorWindow> makeWindow(const Rect& frame,
                                                         RecordingIndicatorViewModel& model) override {
        auto window = real.makeWindow(frame, model);
        last = dynamic_cast<QWidget*>(window.get());
        return window;
    }
    views::QtRecordingIndicatorDisplay real;
    QWidget* last = nullptr;
};

TEST_F(DesktopFixture, TheIndicatorNeverTakesTheFocusAndLetsClicksThrough) {
    Published<std::vector<float>> levels{std::vector<float>(5, 0.5f)};
    Published<float> peak{0.5f};
    PublishedLevelBands bands{levels, peak};
    WatchedDisplay display;
    RecordingIndicatorWindowController indicator{bands, display, queue};

    // A client window under the place where the indicator appears.
    ClientWindow client;
    QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The client fills the bottom-right corner. On a 1920x1080 screen at 0,0 it spans x 1519..1898
    // and y 829..1068, which covers the indicator's place.
    client.setGeometry(screen.right() - 400, screen.bottom() - 250, 380, 240);
    ASSERT_TRUE(focusClient(client));
    auto focused = focusedWindow();

    indicator.setMode(RecordingIndicatorMode::recording);
    indicator.show();
    ASSERT_NE(display.last, nullptr);
    ASSERT_TRUE(waitUntil([&] { return display.last->isVisible(); }));
    pump(400);
    EXPECT_EQ(focusedWindow(), focused);
    EXPECT_TRUE(client.hasFocus());
    QRect placed = display.last->geometry();
    // The indicator is 56x30, with 20 pixels to the right and below it. On 1920x1080 that gives x
    // = 1920-76 = 1844 and y = 1080-50 = 1030, so its centre (1871,1044) falls inside the client.
    EXPECT_EQ(placed, QRect(screen.right() + 1 - 56 - 20, screen.bottom() + 1 - 20 - 30, 56, 30));

    QPoint centre = placed.center();
    ASSERT_TRUE(client.geometry().contains(centre));
    int presses = client.presses;
    // The click lands on the indicator's centre and must reach the client beneath it, leaving the
    // focus where it was.
    run("xdotool mousemove " + std::to_string(centre.x()) + " " + std::to_string(centre.y()) + " click 1");
    EXPECT_TRUE(waitUntil([&] { return client.presses > presses; })) << "the click went through to the client";
    EXPECT_EQ(focusedWindow(), focused);

    indicator.setMode(RecordingIndicatorMode::transcribing);
    pump(200);
    indicator.hide();
    // Hiding waits until the controller has released its window. Focus must still be unchanged
    // afterwards.
    EXPECT_TRUE(waitUntil([&] { return !indicator.hasWindow(); }));
    EXPECT_EQ(focusedWindow(), focused);
}

// The pill's layers under the content are drawn once and reused: after a mode change the
// pill must show the new colours as a pill made in that mode does.
TEST_F(DesktopFixture, TheIndicatorsPillTakesTheNewModesColours) {
    Published<std::vector<float>> levels{std::vector<float>(5, 0.5f)};
    Published<float> peak{0.5f};
    PublishedLevelBands bands{levels, peak};
    // Compares the first five pixel columns over the full height, converted to RGB32 so both
    // images share one format.
    auto leftEdge = [](QWidget* view) {
        QImage image = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        return image.copy(0, 0, 5, image.height());
    };

    WatchedDisplay switched;
    RecordingIndicatorWindowController switchedIndicator{bands, switched, queue};
    switchedIndicator.setMode(RecordingIndicatorMode::recording);
    pump(50);  // the mode is set on the main queue: the first frame is drawn in it
    switchedIndicator.show();
    ASSERT_NE(switched.last, nullptr);
    pump(300);
    QImage recording = leftEdge(switched.last);
    // The mode changes after the pill has already been drawn, so its reused layers must be redrawn
    // with the new colours.
    switchedIndicator.setMode(RecordingIndicatorMode::transcribing);
    pump(400);

    WatchedDisplay fresh;
    RecordingIndicatorWindowController freshIndicator{bands, fresh, queue};
    freshIndicator.setMode(RecordingIndicatorMode::transcribing);
    freshIndicator.show();
    ASSERT_NE(fresh.last, nullptr);
    pump(400);

    QImage transcribing = leftEdge(fresh.last);
    EXPECT_NE(recording, transcribing);
    // The switched pill must match, pixel for pixel, a pill that was created in transcribing mode.
    EXPECT_EQ(leftEdge(switched.last), transcribing);
}

TEST_F(DesktopFixture, ActivationIsReportedWhenOneOfOurWindowsGetsTheFocus) {
    platform::QtApplicationActivation activation;
    ClientWindow other;
    ASSERT_TRUE(focusClient(other));
    int activations = 0;
    auto subscription = activation.onDidBecomeActive([&] { ++activations; });
    // Another program's window takes the focus, then ours again.
    auto holder = run("xmessage -name tandrel-focus-holder -geometry +0+0 holding the focus >/dev/null 2>&1 & echo $!");
    // --sync waits until the holder's window exists and has been activated before the state check.
    run("xdotool search --sync --classname tandrel-focus-holder windowactivate --sync");
    ASSERT_TRUE(waitUntil([] { return QGuiApplication::applicationState() != Qt::ApplicationActive; }));
    // Losing the focus must not count as an activation.
    EXPECT_EQ(activations, 0);
    ASSERT_TRUE(focusClient(other));
    EXPECT_TRUE(waitUntil([&] { return activations > 0; }));
    run("kill " + holder);
}

}  // namespace
