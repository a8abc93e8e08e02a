// The live window itself on the headless desktop: the real window over a real model,
// with the controls faked.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <filesystem>

#include "Linux/CmarkGfm/CmarkGfmMarkdownRenderer.h"
#include "Linux/PulseAudio/PulseAudioPlaybackStreams.h"
#include "Linux/PulseAudio/SharedPulseConnection.h"
#include "Linux/Qt/QtMainQueue.h"
#include "Linux/X11/X11Compositing.h"
#include "Linux/X11/X11WindowWorkspaces.h"
#include "Live/TranscriptEdits.h"
#include "LiveAudio/SystemAudioProcessDiscovery.h"
#include "LiveAudio/SystemAudioSourceCatalog.h"
#include "Runtime/WorkerPool.h"
#include "TargetApplication.h"
#include "Views/AnchoredPopover.h"
#include "Views/BusySpinner.h"
#include "Views/ChromeIconButton.h"
#include "Views/Live/AudioSourceControl.h"
#include "Views/Live/EditableLiveTranscriptView.h"
#include "Views/Live/LiveTranscriptPane.h"
#include "Views/Live/LiveTranscriptTitlebar.h"
#include "Views/Live/LiveTranscriptWindowView.h"
#include "Views/Live/RichMarkdownView.h"
#include "Views/Live/SummarySidebarPane.h"
#include "doubles/Insertion/FakePasteboard.h"
#include "doubles/Live/FakeLiveTranscriptControls.h"
#include "doubles/Settings/FakeUserDefaults.h"
#include "support/ChildProcess.h"
#include "support/MarkupLookingText.h"
#include "support/QtTestApplication.h"
#include "support/X11WindowDesktop.h"

extern char** environ;

using namespace tandrel;
using namespace tandrel::testing;
using namespace std::chrono_literals;

namespace {

// Waits by pumping events until the condition holds or the timeout passes (5 s unless given),
// returning whether it held.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 5s) {
    return pumpUntil(condition, timeout);
}

// The screenshots the lead reviews.
void saveScreenshot(QWidget& window, const char* name) {
    // The folder comes from a build-time macro and is created if missing.
    std::filesystem::path folder = TANDREL_ARTIFACT_DIR;
    std::filesystem::create_directories(folder);
    // Lets pending layout, repaints and animations land before the window is grabbed.
    pumpEvents(300ms);
    auto path = folder / (std::string(name) + ".png");
    // The image format follows the .png extension; a failed save fails the test and prints the
    // path.
    EXPECT_TRUE(window.grab().save(QString::fromStdString(path.string()))) << path;
}

QString accessibleText(QWidget* widget, QAccessible::Text text) {
    auto* interface = QAccessible::queryAccessibleInterface(widget);
    // Gives an empty string when Qt has no accessibility interface for the widget.
    return interface ? interface->text(text) : QString();
}

std::optional<std::string> xdotool(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"xdotool"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    // Runs xdotool with the given arguments and a 10 s limit. Events keep being processed while it
    // runs, and the result is its output, or empty on failure.
    return ChildProcess::run(command, 10s, processEventsOnce);
}

std::string activeWindow() {
    auto window = xdotool({"getactivewindow"});
    if (!window) return {};
    // Keeps only the first line of the output, the window id as text, so ids can be compared as
    // strings.
    return window->substr(0, window->find('\n'));
}

std::uint32_t workspaceOf(std::uint32_t window) {
    // Opens its own X connection on the default display for each query and closes it after reading
    // the window's desktop.
    auto* connection = xcb_connect(nullptr, nullptr);
    auto desktop = windowDesktop(connection, window);
    xcb_disconnect(connection);
    return desktop;
}

struct LiveWindowFixture : ::testing::Test {
    // Builds the window through the same factory the program uses, with the fixture's queue,
    // defaults, catalog and renderer. The two open-page callbacks only count their calls, while
    // workspace placement and compositing go to the real X11 helpers.
    std::unique_ptr<views::LiveTranscriptWindowView> makeWindow() {
        auto factory = views::makeLiveTranscriptWindowFactory(
            {.mainQueue = mainQueue,
             .userDefaults = defaults,
             .codexCapability = capability,
             .sourceCatalog = catalog,
             .markdownRenderer = renderer,
             .openSoundSettings = [this] { ++soundSettingsOpened; },
             .openCodexInstallPage = [this] { ++installPagesOpened; },
             .showOnAllWorkspaces = [](std::uint32_t window) { return platform::showOnAllWorkspaces(window); },
             .isCompositing = [] { return platform::isCompositingManagerRunning(); }});
        // The factory hands back its window through a base pointer. The static_cast holds because
        // this factory builds a LiveTranscriptWindowView.
        auto window = factory(model, controls);
        return std::unique_ptr<views::LiveTranscriptWindowView>(
            static_cast<views::LiveTranscriptWindowView*>(window.release()));
    }

    std::unique_ptr<views::LiveTranscriptWindowView> showWindow() {
        auto window = makeWindow();
        window->show();
        // A visible widget is not yet on screen, so it also waits for the window handle to be
        // exposed before tests send real input to it.
        EXPECT_TRUE(waitFor([&] { return window->isVisible() && window->windowHandle()->isExposed(); }));
        pumpEvents(200ms);
        return window;
    }

    // First: the main queue's timers need the application.
    QApplication& app = application();
    platform::QtMainQueue mainQueue;
    FakePasteboard pasteboard;
    // Members are built in declaration order. The model needs the pasteboard, and the controls
    // need the model and the main queue, so these lines must stay in this order.
    LiveTranscriptModel model{pasteboard};
    FakeLiveTranscriptControls controls{model, mainQueue};
    FakeUserDefaults defaults;
    bool codexFound = false;
    // The capability asks the closure each time it checks, so a test can flip codexFound and have
    // a re-check find the tool.
    CodexCapabilityModel capability{[this] { return codexFound; }};
    platform::SharedPulseConnection soundServer;
    platform::PulseAudioPlaybackStreams streams{soundServer};
    SystemAudioProcessDiscovery discovery{streams};
    WorkerPool workers;
    SystemAudioSourceCatalog catalog{discovery, mainQueue, workers};
    platform::CmarkGfmMarkdownRenderer renderer;
    int soundSettingsOpened = 0;
    int installPagesOpened = 0;
};

TEST_F(LiveWindowFixture, OpensOnEveryWorkspaceWithoutTakingTheFocus) {
    // A GTK program with a focused text field takes the focus first; the live window must leave
    // that focus where it is.
    TargetApplication target(TargetApplication::Toolkit::gtk);
    ASSERT_TRUE(target.ready());
    ASSERT_TRUE(target.focus("entry"));
    auto focused = activeWindow();
    ASSERT_FALSE(focused.empty());

    // No live window exists before this one is shown, and afterwards the lookup finds exactly this
    // window.
    EXPECT_EQ(views::findLiveTranscriptWindow(), nullptr);
    auto window = showWindow();
    EXPECT_EQ(views::findLiveTranscriptWindow(), window.get());
    EXPECT_EQ(window->size(), QSize(500, 350));
    EXPECT_EQ(activeWindow(), focused) << "the application the user is in keeps the focus";
    // Qt itself reports no active window: showing the window did not activate it.
    EXPECT_EQ(QApplication::activeWindow(), nullptr);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    // 0xFFFFFFFF is the EWMH desktop value meaning all desktops. Applying it to the window may
    // take a round trip, hence the wait.
    EXPECT_TRUE(waitFor([&] { return workspaceOf(static_cast<std::uint32_t>(window->winId())) == 0xFFFFFFFF; }));

    // Typing still reaches the field.
    ASSERT_TRUE(xdotool({"type", "--delay", "20", "abc"}));
    EXPECT_TRUE(waitFor([&] { return target.text("entry") == std::optional<std::string>("abc"); }));
    auto* pane = window->transcriptPane();
    // With nothing transcribed, only the placeholder shows, and clear and copy have nothing to act
    // on.
    EXPECT_TRUE(pane->placeholder()->isVisible());
    EXPECT_EQ(pane->placeholder()->text(), "Your live transcript will appear here.");
    EXPECT_FALSE(pane->clearButton()->isEnabled());
    EXPECT_FALSE(pane->copyButton()->isEnabled());
    EXPECT_FALSE(window->errorLabel()->isVisible());
    saveScreenshot(*window, "empty");

    // The title bar's free area moves the window, its border resizes it. The move starts
    // once the pointer moves with the button down, as a hand's first pixel does.
    auto drag = [](QPoint from, QPoint by) {
        xdotool({"mousemove", "--sync", std::to_string(from.x()), std::to_string(from.y())});
        xdotool({"mousedown", "1"});
        // The one-pixel nudge with the button held is what starts the move. Steps then follow in
        // quarters of the offset, with events pumped between them.
        xdotool({"mousemove", "--sync", std::to_string(from.x() + 1), std::to_string(from.y())});
        pumpEvents(40ms);
        for (int step = 1; step <= 4; ++step) {
            QPoint at = from + by * step / 4;
            xdotool({"mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y())});
            pumpEvents(40ms);
        }
        xdotool({"mouseup", "1"});
    };
    QPoint before = window->pos();
    drag(window->titlebar()->mapToGlobal(QPoint(120, 19)), QPoint(60, 40));
    // Traced: the move starts at from.x()+1 and the pointer ends at from+(60,40). The window
    // therefore follows only 59 pixels across but all 40 down.
    EXPECT_TRUE(waitFor([&] { return window->pos() == before + QPoint(59, 40); }))
        << window->pos().x() << "," << window->pos().y();
    // Drags from 2 pixels inside the bottom-right corner. The window was 500x350, so adding
    // (40,20) gives 540x370.
    drag(window->mapToGlobal(QPoint(window->width() - 2, window->height() - 2)), QPoint(40, 20));
    EXPECT_TRUE(waitFor([&] { return window->size() == QSize(540, 370); }))
        << window->width() << "x" << window->height();

    // A quick click on the title bar, press and release sent together: the window stays
    // where it is when the pointer then moves on.
    for (QPoint at :
         {window->titlebar()->mapToGlobal(QPoint(120, 19)), window->titlebar()->mapToGlobal(QPoint(200, 12))}) {
        // Two points on the title bar's free area. After each click the pointer wanders 30 by 20
        // pixels three times, and position and size must not change.
        QPoint placed = window->pos();
        QSize sized = window->size();
        xdotool({"mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y())});
        xdotool({"click", "1"});
        pumpEvents(150ms);
        for (int step = 1; step <= 3; ++step) {
            xdotool({"mousemove", "--sync", std::to_string(at.x() + 30 * step), std::to_string(at.y() + 20 * step)});
            pumpEvents(60ms);
        }
        pumpEvents(200ms);
        EXPECT_EQ(window->pos(), placed) << "stuck to the pointer after a click at " << at.x() << "," << at.y();
        EXPECT_EQ(window->size(), sized);
        xdotool({"click", "1"});  // ends a move that did start, for what follows
        pumpEvents(150ms);
    }

    // Closing hides it and tells the coordinator; showing again brings back the same place.
    int closed = 0;
    // Counts close notifications, so the test can tell the close button told the coordinator
    // exactly once.
    window->onClose = [&] { ++closed; };
    auto moved = window->pos();
    // The close button hides the window rather than destroying it. Showing it again must bring it
    // back at the dragged position.
    window->titlebar()->closeButton()->click();
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(window->isVisible());
    window->show();
    EXPECT_TRUE(waitFor([&] { return window->isVisible(); }));
    EXPECT_EQ(window->pos(), moved);
}

// Quitting closes every window first; the coordinator must not take that for the user
// closing the window (it would stop the run and offer the recording for saving while
// the program ends).
TEST_F(LiveWindowFixture, QuittingTheProgramIsNotTheUserClosingTheWindow) {
    auto window = showWindow();
    int closed = 0;
    window->onClose = [&] { ++closed; };
    // The zero-delay timer runs only once exec starts the event loop, so quit takes effect inside
    // it and exec returns. Window closing then happens as part of quitting, with no close by the
    // user.
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(closed, 0);
}

TEST_F(LiveWindowFixture, TypingEditsTheCommittedPartAndTheTailRefuses) {
    // The model is set before the window is built, so its first render already shows listening
    // text.
    model.isListening = true;
    model.committedText = "Hello world.";
    model.provisionalText = "next";
    auto window = showWindow();
    auto* transcript = window->transcriptPane()->transcriptView();
    // The committed and provisional parts are shown joined by one space.
    EXPECT_EQ(transcript->currentText(), "Hello world. next");
    EXPECT_FALSE(window->transcriptPane()->placeholder()->isVisible());
    saveScreenshot(*window, "listening");

    // Clicking into the text gives the window the focus, as it would for a user.
    xdotool({"windowactivate", "--sync", std::to_string(window->winId())});
    window->activateWindow();
    transcript->setFocus();
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == transcript; }));
    auto cursor = transcript->textCursor();
    // Offset 5 is just after "Hello", so typing X there gives "HelloX world.".
    cursor.setPosition(5);
    transcript->setTextCursor(cursor);
    ASSERT_TRUE(xdotool({"type", "--delay", "30", "X"}));
    ASSERT_TRUE(waitFor([&] { return !controls.edits.empty(); }));
    // The recorded edit holds only the committed part, without the provisional tail.
    EXPECT_EQ(controls.edits.back(), "HelloX world.");

    // Committed "Hello world." is 12 long and offset 12 is the space. Offset 14 therefore lies
    // between "n" and "e" of "next".
    cursor.setPosition(transcript->committedLength() + 2);  // inside "next"
    transcript->setTextCursor(cursor);
    ASSERT_TRUE(xdotool({"type", "--delay", "30", "Y"}));
    ASSERT_TRUE(xdotool({"key", "BackSpace"}));
    pumpEvents(300ms);
    EXPECT_EQ(controls.edits.size(), 1u) << "the provisional tail refuses";
    EXPECT_EQ(transcript->currentText(), "HelloX world. next");

    // Selecting inside the committed text pauses following: the resume button appears.
    cursor.setPosition(1);
    cursor.setPosition(3, QTextCursor::KeepAnchor);
    transcript->setTextCursor(cursor);
    ASSERT_TRUE(waitFor([&] { return window->transcriptPane()->resumeButton()->isVisible(); }));
    window->transcriptPane()->resumeButton()->click();
    EXPECT_TRUE(waitFor([&] { return !window->transcriptPane()->resumeButton()->isVisible(); }));
    // Resuming also takes the focus away from the transcript.
    EXPECT_FALSE(transcript->hasFocus());
}

// Screen readers and dictation tools edit the text over the accessibility bus, straight
// into the document: such an insert counts like typed text, and the next recognised
// words keep it.
TEST_F(LiveWindowFixture, AnInsertOverTheAccessibilityBusExtendsTheCommittedText) {
    model.isListening = true;
    model.committedText = "Hello world.";
    model.provisionalText = "next";
    auto window = showWindow();
    auto* transcript = window->transcriptPane()->transcriptView();
    const std::string note = "Agenda: budget, schedules, release plan. ";  // 41 characters
    // The accessibility script inserts the note at offset 0 over the bus. Events keep running
    // while it waits, since the script talks to this window, which needs its event loop to answer.
    auto inserted = ChildProcess::run({TANDREL_ACCESSIBILITY_SCRIPT, "live_window_desktop_tests", "insert", "0", note},
                                      20s, processEventsOnce);
    ASSERT_TRUE(inserted);
    ASSERT_NE(inserted->find("inserted"), std::string::npos) << *inserted;
    ASSERT_TRUE(waitFor([&] { return !controls.edits.empty(); }));
    EXPECT_EQ(controls.edits.back(), note + "Hello world.");
    // 41 characters of note plus the 12 of "Hello world." make a committed length of 53.
    EXPECT_EQ(transcript->committedLength(), static_cast<int>(note.size()) + 12);

    // The recogniser commits its next phrase; the coordinator merges it behind the edit.
    model.committedText = mergingUserEdits("Hello world.", model.committedText.get(), "Hello world. next one.");
    model.provisionalText = "";
    EXPECT_TRUE(waitFor([&] { return transcript->currentText().toStdString() == note + "Hello world. next one."; }))
        << transcript->currentText().toStdString();

    // Into the provisional tail, it is refused like typing there.
    model.provisionalText = "and more";
    ASSERT_TRUE(waitFor([&] { return transcript->currentText().endsWith("and more"); }));
    auto edits = controls.edits.size();
    // Committed text is now 41 + 22 = 63 characters and index 63 is the joining space. So +3 lands
    // between "n" and "d" of "and more", inside the tail.
    auto refused = ChildProcess::run({TANDREL_ACCESSIBILITY_SCRIPT, "live_window_desktop_tests", "insert",
                                      std::to_string(transcript->committedLength() + 3), "zz"},
                                     20s, processEventsOnce);
    ASSERT_TRUE(refused);
    pumpEvents(200ms);
    // No new edit is recorded, and the text stays as it was.
    EXPECT_EQ(controls.edits.size(), edits);
    EXPECT_EQ(transcript->currentText().toStdString(), note + "Hello world. next one. and more");
}

// A reader takes the length, then asks for the text up to it; meanwhile the provisional
// tail got shorter. Offsets from that older text are taken as the end of the text as
// it is now, never as a position past it.
TEST_F(LiveWindowFixture, AReadersOffsetsFromAnOlderTextEndAtTheTextAsItIs) {
    // The handler must be a plain function pointer, so the capture-free lambda stores warnings in
    // a static vector. That vector outlives each test, hence the clear.
    static std::vector<std::string> warnings;
    warnings.clear();
    auto previousHandler = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtWarningMsg) warnings.push_back(text.toStdString());
    });
    model.isListening = true;
    model.committedText = "Hello world.";
    model.provisionalText = "and then a long provisional tail";
    auto window = showWindow();
    auto* transcript = window->transcriptPane()->transcriptView();
    ASSERT_TRUE(waitFor([&] { return transcript->currentText().endsWith("tail"); }));
    // Traced: 12 committed + 1 space + 32 tail = 45. After the tail shrinks to "and" the text is
    // 16 long, so 45 lies past its end.
    auto olderEnd = std::to_string(transcript->currentText().size());
    model.provisionalText = "and";
    ASSERT_TRUE(waitFor([&] { return transcript->currentText() == "Hello world. and"; }));

    auto read = ChildProcess::run({TANDREL_ACCESSIBILITY_SCRIPT, "live_window_desktop_tests", "read", olderEnd}, 20s,
                                  processEventsOnce);
    auto inserted = ChildProcess::run(
        {TANDREL_ACCESSIBILITY_SCRIPT, "live_window_desktop_tests", "insert", olderEnd, "zz"}, 20s, processEventsOnce);
    pumpEvents(200ms);
    // The previous handler is restored before any ASSERT, because a failing ASSERT leaves the test
    // at once.
    qInstallMessageHandler(previousHandler);
    ASSERT_TRUE(read && inserted);
    EXPECT_NE(read->find("read:Hello world. and\n"), std::string::npos) << *read;
    EXPECT_TRUE(controls.edits.empty()) << "the end of the text is the provisional tail's: refused";
    EXPECT_EQ(transcript->currentText(), "Hello world. and");
    // Any Qt warning mentioning "out of range" means the stale offset reached the text unclamped.
    for (const auto& warning : warnings) EXPECT_EQ(warning.find("out of range"), std::string::npos) << warning;
}

// The hover highlight follows the pointer, also when the button moves away under a
// still pointer (a resize) or the window hides and shows again meanwhile.
TEST_F(LiveWindowFixture, HoverHighlightsEndWhenThePointerIsNoLongerThere) {
    auto window = showWindow();
    auto* summary = window->titlebar()->summaryButton();
    // Moves the real pointer to the widget's centre; --sync waits until it is there.
    auto hover = [](QWidget* widget) {
        QPoint at = widget->mapToGlobal(widget->rect().center());
        xdotool({"mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y())});
    };
    hover(summary);
    ASSERT_TRUE(waitFor([&] { return summary->isHovering(); }));
    // The pointer stays still; only the window's width changes.
    window->resize(window->width() + 120, window->height());
    pumpEvents(200ms);
    EXPECT_FALSE(summary->isHovering()) << "the resize moved the button away from the pointer";

    auto* close = window->titlebar()->closeButton();
    hover(close);
    ASSERT_TRUE(waitFor([&] { return close->isHovering(); }));
    // The click hides the window. The pointer moves off while it is hidden, so the show that
    // follows finds it elsewhere.
    close->click();
    xdotool({"mousemove", "--sync", "5", "5"});
    window->show();
    ASSERT_TRUE(waitFor([&] { return window->isVisible(); }));
    pumpEvents(200ms);
    EXPECT_FALSE(close->isHovering()) << "closed and shown again with the pointer elsewhere";

    // The source menu takes the pointer; it is closed with the pointer elsewhere.
    auto* source = window->titlebar()->audioSourceControl();
    hover(source);
    ASSERT_TRUE(waitFor([&] { return source->underMouse(); }));
    bool menuWasOpen = false;
    // Armed before the click, so it fires while the menu is open even if opening it runs its own
    // event loop. It records that the menu opened, moves the pointer away and closes the menu.
    QTimer::singleShot(500, source, [&] {
        menuWasOpen = source->sourceMenu()->isVisible();
        xdotool({"mousemove", "--sync", "5", "5"});
        source->sourceMenu()->hide();
    });
    xdotool({"click", "1"});
    ASSERT_TRUE(waitFor([&] { return menuWasOpen; }));
    pumpEvents(200ms);
    EXPECT_FALSE(source->underMouse()) << "the menu closed with the pointer elsewhere";
}

// Found by using the window from the keyboard: Tab reached the icon buttons without a
// visible mark and Return did nothing.
TEST_F(LiveWindowFixture, TheFocusedIconButtonShowsAMarkAndReturnPressesIt) {
    auto window = showWindow();
    window->activateWindow();
    ASSERT_TRUE(waitFor([&] { return window->isActiveWindow(); }));
    auto* listening = window->titlebar()->listeningButton();
    // An image of the button without focus, to compare against once Tab has reached it.
    QImage unfocused = listening->grab().toImage();
    // At most 20 Tab presses, each sent to the current focus widget, or to the window if none has
    // focus.
    for (int tabs = 0; tabs < 20 && !listening->hasFocus(); ++tabs) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(), Qt::Key_Tab);
        pumpEvents(20ms);
    }
    ASSERT_TRUE(listening->hasFocus()) << "reached by Tab";
    pumpEvents(50ms);
    EXPECT_NE(listening->grab().toImage(), unfocused) << "a focus mark is painted";

    // Return presses the focused button; the model is not listening, so the call is start.
    QTest::keyClick(listening, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !controls.calls.empty(); }));
    EXPECT_EQ(controls.calls, std::vector<std::string>{"start"});
    controls.calls.clear();
    // Space presses it too, and once only: exactly one call follows.
    QTest::keyClick(listening, Qt::Key_Space);
    ASSERT_TRUE(waitFor([&] { return !controls.calls.empty(); }));
    EXPECT_EQ(controls.calls.size(), 1u);
}

TEST_F(LiveWindowFixture, TitlebarControlsCallTheirActionsAndSayWhatTheyDo) {
    auto window = showWindow();
    auto* titlebar = window->titlebar();
    auto* listening = titlebar->listeningButton();
    auto* recording = titlebar->audioRecordingButton();
    auto* summary = titlebar->summaryButton();

    // One row per control: the expected accessible name and description, and whether the control
    // is enabled.
    struct Expected {
        QWidget* control;
        const char* name;
        const char* value;
        bool enabled;
    };
    auto check = [](const std::vector<Expected>& table, const char* when) {
        for (const auto& row : table) {
            EXPECT_EQ(accessibleText(row.control, QAccessible::Name), row.name) << when;
            EXPECT_EQ(accessibleText(row.control, QAccessible::Description), row.value) << when;
            EXPECT_EQ(row.control->isEnabled(), row.enabled) << when << ": " << row.name;
        }
    };
    // Idle: recording is not offered until listening, and the summary toggle is enabled even
    // before setup.
    check({{listening, "Start transcription", "Paused", true},
           {recording, "Record audio", "Not recording", false},
           {summary, "Running summary", "Hidden", true}},
          "idle");
    // codexFound is false, so the summary control says setup is required and carries an
    // exclamation badge.
    EXPECT_EQ(summary->toolTip(), "Show running AI summary \u2014 Codex setup required");
    EXPECT_EQ(titlebar->summaryControl()->badge(), ControlBadge::exclamation);

    QTest::mouseClick(listening, Qt::LeftButton);
    // The click only records the call; the test then sets isListening itself so the controls show
    // the listening state.
    EXPECT_EQ(controls.calls, std::vector<std::string>{"start"}) << "not listening: start";
    model.isListening = true;
    check({{listening, "Pause transcription", "Listening", true}, {recording, "Record audio", "Not recording", true}},
          "listening");
    EXPECT_EQ(titlebar->listeningControl()->badge(), ControlBadge::redDot);
    saveScreenshot(*window, "listening-controls");
    QTest::mouseClick(listening, Qt::LeftButton);
    EXPECT_EQ(controls.calls.back(), "stop");

    QTest::mouseClick(recording, Qt::LeftButton);
    EXPECT_EQ(controls.calls.back(), "startAudioRecording");
    model.isRecordingAudio = true;
    model.isListening = false;
    check({{recording, "Stop and save audio recording", "Recording", true}}, "recording");
    QTest::mouseClick(recording, Qt::LeftButton);
    EXPECT_EQ(controls.calls.back(), "finishAudioRecording");
    // One finish request, recorded as made while attached to the window.
    EXPECT_EQ(controls.finishAttachedToWindow, std::vector<bool>{true});
    model.isFinishingAudioRecording = true;
    // While finishing, the recording button is disabled and keeps the "Recording" value.
    check({{recording, "Finishing audio recording\u2026", "Recording", false}}, "finishing");

    // Screen readers read the same through the accessibility bus.
    auto seen = ChildProcess::run({TANDREL_ACCESSIBILITY_SCRIPT, "live_window_desktop_tests"}, 20s, processEventsOnce);
    ASSERT_TRUE(seen);
    for (const char* line : {"push button|Finishing audio recording\u2026|Recording",
                             "push button|Start transcription|Paused", "push button|Running summary|Hidden"}) {
        EXPECT_NE(seen->find(line), std::string::npos) << line << " in:\n" << *seen;
    }
    // The audio source control's description is the current source, the microphone here.
    EXPECT_NE(seen->find("|Audio source|Microphone"), std::string::npos) << *seen;

    QTest::mouseClick(summary, Qt::LeftButton);
    EXPECT_EQ(controls.calls.back(), "toggleSummary");
    check({{summary, "Running summary", "Shown", true}}, "summary shown");
    EXPECT_EQ(summary->toolTip(), "Hide running summary");
    EXPECT_EQ(titlebar->summaryControl()->badge(), ControlBadge::none);
}

// A screen reader's press acts at once: Pause and, 50 ms later, Start are two actions,
// and the toggle shows each at once.
TEST_F(LiveWindowFixture, TwoQuickPressesOfTheListeningToggleOverTheAccessibilityBusAreBothActedOn) {
    controls.listensAtOnce = true;
    model.isListening = true;
    auto window = showWindow();
    auto* listening = window->titlebar()->listeningButton();
    // Presses the button named "Pause transcription" twice, 0.05 s apart, over the bus; the script
    // answers "pressed twice" when both went through.
    auto pressed = ChildProcess::run(
        {TANDREL_ACCESSIBILITY_SCRIPT, "live_window_desktop_tests", "press", "Pause transcription", "0.05"}, 20s,
        processEventsOnce);
    ASSERT_TRUE(pressed);
    ASSERT_EQ(*pressed, "pressed twice\n");
    // The wait's result is not checked; the next expectation reports what arrived.
    waitFor([&] { return controls.calls.size() >= 2; }, 2s);
    EXPECT_EQ(controls.calls, (std::vector<std::string>{"stop", "start"}));
    // After stop and then start the window is listening again, so the name is back to "Pause
    // transcription".
    EXPECT_EQ(accessibleText(listening, QAccessible::Name).toStdString(), "Pause transcription");
    EXPECT_FALSE(listening->isDown()) << "no press animation left behind";
}

TEST_F(LiveWindowFixture, TheSidebarGrowsTheWindowAndItsWidthSurvivesANewWindow) {
    // Summary text and a ready state are set before showing, so the sidebar opens on rendered
    // markdown.
    model.committedText = "We agreed to ship on Friday.";
    model.summaryMarkdown =
        "## Decisions\n\n- Ship on **Friday**\n- [x] Tests green\n\n| Who | What |\n|---|---|\n"
        "| Ana | Release |\n";
    model.summaryState = LiveSummaryState::ready();
    {
        auto window = showWindow();
        controls.toggleSummary();
        ASSERT_TRUE(waitFor([&] { return !window->isAnimatingSidebar(); }));
        pumpEvents(200ms);
        // 830 is the 500-wide window plus the 330-wide sidebar.
        EXPECT_EQ(window->width(), 830);
        EXPECT_EQ(window->minimumWidth(), 660);
        auto* pane = window->summaryPane();
        EXPECT_TRUE(pane->isVisible());
        EXPECT_EQ(pane->width(), 330);
        EXPECT_EQ(pane->currentBody(), static_cast<QWidget*>(pane->markdownView()));
        EXPECT_TRUE(pane->updateButton()->isEnabled());
        saveScreenshot(*window, "summary");

        // Dragging the divider 60 points to the left widens the sidebar by as much.
        auto* divider = window->panesRow()->findChild<views::SummaryDivider*>();
        ASSERT_TRUE(divider);
        QPoint start = divider->mapToGlobal(divider->rect().center());
        xdotool({"mousemove", "--sync", std::to_string(start.x()), std::to_string(start.y())});
        xdotool({"mousedown", "1"});
        // Six steps of 10 pixels to the left, 60 in all, so the sidebar goes from 330 to 390. The
        // new width is stored in the user defaults.
        for (int step = 1; step <= 6; ++step) {
            xdotool({"mousemove", "--sync", std::to_string(start.x() - 10 * step), std::to_string(start.y())});
            pumpEvents(30ms);
        }
        xdotool({"mouseup", "1"});
        ASSERT_TRUE(waitFor([&] { return defaults.real("liveTranscript.summarySidebarWidth") == 390.0; }))
            << defaults.real("liveTranscript.summarySidebarWidth").value_or(-1);
        EXPECT_EQ(pane->width(), 390);

        // Closing the sidebar returns the window to its width.
        controls.toggleSummary();
        ASSERT_TRUE(waitFor([&] { return !window->isAnimatingSidebar() && !pane->isVisible(); }));
        // Closing the sidebar restores the width and minimum the window had without it.
        EXPECT_EQ(window->width(), 500);
        EXPECT_EQ(window->minimumWidth(), 430);
    }
    // The first window was destroyed at the end of the block. This new window starts without the
    // sidebar and must open it at the stored 390.
    model.isSummaryVisible = false;
    auto window = showWindow();
    controls.toggleSummary();
    ASSERT_TRUE(waitFor([&] { return !window->isAnimatingSidebar(); }));
    EXPECT_EQ(window->summaryPane()->width(), 390) << "the stored width, in a new window";
}

TEST_F(LiveWindowFixture, SummaryPaneShowsTheStateAndSendsItsActions) {
    // The sidebar is shown from the start, so each state change below updates a visible pane.
    model.isSummaryVisible = true;
    auto window = showWindow();
    auto* pane = window->summaryPane();

    model.summaryState = LiveSummaryState::signedOut();
    // Signed out, the pane's body is the panel holding the connect button.
    EXPECT_EQ(pane->currentBody(), pane->connectButton()->parentWidget());
    EXPECT_EQ(pane->connectButton()->text(), "Connect ChatGPT");
    saveScreenshot(*window, "summary-sign-in");
    pane->connectButton()->click();
    // The agent object may be absent until connect is pressed, hence the null check.
    EXPECT_TRUE(waitFor([&] { return controls.agent && controls.agent->starts > 0; })) << "the agent is started";

    model.summaryState = LiveSummaryState::unavailable("Codex was not found.");
    EXPECT_EQ(pane->errorMessage()->text(), "Codex was not found.");
    EXPECT_TRUE(pane->getCodexButton()->isVisible());
    EXPECT_EQ(pane->getCodexButton()->text(), "Get Codex CLI");
    saveScreenshot(*window, "summary-error");
    pane->getCodexButton()->click();
    EXPECT_EQ(installPagesOpened, 1);
    // Flipping the flag makes the next capability check find the tool; Try again triggers that
    // check.
    codexFound = true;
    pane->tryAgainButton()->click();
    EXPECT_FALSE(pane->getCodexButton()->isVisible()) << "found after the re-check";
    EXPECT_TRUE(waitFor([&] { return !model.summaryState.get().is(LiveSummaryState::Kind::unavailable); }))
        << "the summary is prepared again";

    model.summaryState = LiveSummaryState::checking();
    EXPECT_EQ(pane->placeholder()->text(), "Checking Codex\u2026");
    EXPECT_TRUE(pane->progress()->isVisible());
    EXPECT_FALSE(pane->updateButton()->isEnabled());

    EXPECT_EQ(pane->contextButton()->toolTip(), "Add context for the summariser");
    pane->contextButton()->click();
    auto* popover = pane->contextEditor();
    ASSERT_TRUE(waitFor([&] { return popover->isVisible(); }));
    auto* editor = popover->content()->findChild<QPlainTextEdit*>();
    ASSERT_TRUE(editor);
    // The leading spaces and trailing newline are trimmed on Apply: the context becomes "Project
    // Tandrel".
    editor->setPlainText("  Project Tandrel\n");
    saveScreenshot(*popover, "summary-context");
    // The Apply button is found by its text among the popover's buttons.
    for (auto* button : popover->findChildren<QPushButton*>()) {
        if (button->text() == "Apply") button->click();
    }
    EXPECT_EQ(model.summaryContext.get(), "Project Tandrel");
    EXPECT_FALSE(popover->isVisible());
    // Once context exists, the button's tooltip changes from adding to editing.
    EXPECT_EQ(pane->contextButton()->toolTip(), "Edit summariser context");
}

TEST_F(LiveWindowFixture, ErrorRowOffersSoundSettingsOnlyForSystemAudio) {
    // Set before showing, so the error row is visible from the first render, with the full message
    // in its tooltip.
    model.errorMessage = "Live transcription failed: the sound server went away.";
    auto window = showWindow();
    EXPECT_TRUE(window->errorLabel()->isVisible());
    EXPECT_EQ(window->errorLabel()->toolTip(), "Live transcription failed: the sound server went away.");
    EXPECT_FALSE(window->soundSettingsButton()->isVisible()) << "microphone only";

    // Switching the model to system audio brings the sound settings button up without rebuilding
    // the window.
    model.audioConfiguration = LiveAudioConfiguration{.mode = LiveAudioMode::systemAudio,
                                                      .systemAudioBundleIdentifier = std::nullopt,
                                                      .systemAudioDisplayName = "All System Audio"};
    ASSERT_TRUE(window->soundSettingsButton()->isVisible());
    EXPECT_EQ(window->soundSettingsButton()->text(), "Open Sound Settings");
    window->soundSettingsButton()->click();
    EXPECT_EQ(soundSettingsOpened, 1);
    saveScreenshot(*window, "error");

    // A cleanup error takes the error row's place, but the button stays hidden even though system
    // audio is still selected.
    model.errorMessage = std::nullopt;
    model.cleanupErrorMessage = "AI cleanup failed: no answer.";
    EXPECT_EQ(window->errorLabel()->toolTip(), "AI cleanup failed: no answer.");
    EXPECT_FALSE(window->soundSettingsButton()->isVisible()) << "never for a cleanup error";
}

// Text from outside the program (the agent's errors, the live session's, an
// application's own name) shows as the characters it holds, in labels as in tooltips:
// never read as markup, never an image of a local file.
TEST_F(LiveWindowFixture, OutsideTextShowsAsPlainTextInLabelsAndTooltips) {
    MarkupLookingText markup;
    model.isSummaryVisible = true;
    auto window = showWindow();
    // Widened so the titlebar and sidebar have room for long texts.
    window->resize(1000, window->height());
    auto systemAudioOf = [](const QString& application) {
        return LiveAudioConfiguration{.mode = LiveAudioMode::systemAudio,
                                      .systemAudioBundleIdentifier = "org.example.app",
                                      .systemAudioDisplayName = application.toStdString()};
    };
    struct Place {
        const char* name;
        std::function<void(const QString&)> show;
        QWidget* widget;
        bool isLabel;           // else only its tooltip shows the text
        const char* shownBefore;  // what the place puts before the text
    };
    const Place places[] = {
        {"live session error", [&](const QString& text) { model.errorMessage = text.toStdString(); },
         window->errorLabel(), true, ""},
        {"summary agent failure",
         [&](const QString& text) { model.summaryState = LiveSummaryState::failed(text.toStdString()); },
         window->summaryPane()->errorMessage(), true, ""},
        {"application name", [&](const QString& text) { model.audioConfiguration = systemAudioOf(text); },
         window->titlebar()->audioSourceControl(), false, "Audio source: "},
    };
    for (const auto& place : places) {
        for (const auto& text : markup.texts()) {
            SCOPED_TRACE(std::string(place.name) + ": " + text.toStdString());
            place.show(text);
            pumpEvents(100ms);
            // The expected text is the place's own prefix followed by the outside text exactly as
            // given.
            auto expected = place.shownBefore + text;
            if (place.isLabel) {
                auto* label = static_cast<QLabel*>(place.widget);
                ASSERT_TRUE(label->isVisible());
                EXPECT_EQ(MarkupLookingText::shownText(*label), expected);
                EXPECT_FALSE(MarkupLookingText::showsImage(*label));
            }
            // Places that set no tooltip for this text skip the tooltip check.
            if (place.widget->toolTip().isEmpty()) continue;
            auto* tip = MarkupLookingText::shownToolTip(*place.widget);
            ASSERT_TRUE(tip);
            EXPECT_EQ(MarkupLookingText::shownText(*tip), expected);
            EXPECT_FALSE(MarkupLookingText::showsImage(*tip));
        }
    }
    saveScreenshot(*window, "outside-text");
    // Hides the last tooltip shown, so it does not stay on screen after the test.
    QToolTip::hideText();
}

TEST_F(LiveWindowFixture, ClearAsksFirstAndThenClears) {
    model.committedText = "Some words.";
    auto window = showWindow();
    auto* pane = window->transcriptPane();
    // Copy puts the committed text on the pasteboard.
    pane->copyButton()->click();
    EXPECT_EQ(pasteboard.string(), "Some words.");

    pane->clearButton()->click();
    auto* confirmation = pane->clearConfirmation();
    ASSERT_TRUE(waitFor([&] { return confirmation->isVisible(); }));
    auto* content = static_cast<views::ClearTranscriptConfirmation*>(confirmation->content());
    saveScreenshot(*confirmation, "clear-confirmation");
    content->cancelButton()->click();
    EXPECT_FALSE(confirmation->isVisible());
    pane->clearButton()->click();
    ASSERT_TRUE(waitFor([&] { return confirmation->isVisible(); }));
    // Escape, even sent to the confirmation's own clear button, cancels without clearing.
    QTest::keyClick(content->clearButton(), Qt::Key_Escape);
    EXPECT_FALSE(confirmation->isVisible()) << "Escape cancels";
    EXPECT_EQ(controls.count("clearTranscript"), 0);

    pane->clearButton()->click();
    ASSERT_TRUE(waitFor([&] { return confirmation->isVisible(); }));
    // Return on the confirmation confirms: one clear call, the popover closes and the placeholder
    // comes back.
    QTest::keyClick(content, Qt::Key_Return);
    EXPECT_EQ(controls.count("clearTranscript"), 1);
    EXPECT_FALSE(confirmation->isVisible());
    EXPECT_TRUE(waitFor([&] { return pane->placeholder()->isVisible(); }));
}

TEST_F(LiveWindowFixture, TheSourceMenuListsARunningPaplayClient) {
    // A playback stream of silence for as long as it lives.
    ChildProcess paplay({"paplay", "--raw", "--client-name=paplay", "/dev/zero"});
    auto window = showWindow();
    auto* control = window->titlebar()->audioSourceControl();
    QMenu* systemAudio = nullptr;
    // Each round of the 8 s wait refreshes the catalog, rebuilds the menu and looks for the paplay
    // entry in the System Audio submenu, index 1.
    bool listed = waitFor(
        [&] {
            catalog.refresh();
            control->rebuildMenu();
            systemAudio = control->sourceMenu()->actions().value(1)->menu();
            if (!systemAudio) return false;
            for (auto* action : systemAudio->actions()) {
                if (action->text() == "paplay") return true;
            }
            return false;
        },
        8s);
    ASSERT_TRUE(listed);
    for (auto* action : systemAudio->actions()) {
        if (action->text() == "paplay") action->trigger();
    }
    // The choice reaches the window's controls as exactly one new audio configuration.
    ASSERT_EQ(controls.configurations.size(), 1u);
    EXPECT_EQ(controls.configurations[0].systemAudioDisplayName, "paplay");
}

}  // namespace
