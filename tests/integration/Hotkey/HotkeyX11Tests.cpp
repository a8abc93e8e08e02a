/*
 * Runs HotkeyManager and CapsLockRemapManager against a live X server. Keys are sent through XTest
 * to a focused test window, and the tests compare what the window received with what the monitor
 * withheld, plus the order of the recording callbacks. settle() types Z as a sentinel and waits
 * for its release, so every earlier key has been seen or withheld before a test checks them. The
 * keymap and lock modifier are read by parsing xmodmap output. TearDown destroys the monitor,
 * keeper and mapping, then resets the layout with setxkbmap, so each test starts with no remap and
 * Caps Lock off.
 */
#include <gtest/gtest.h>

// Qt before Xlib, whose macros break Qt's headers.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Hotkey/CapsLockRemapManager.h"
#include "Hotkey/HotkeyManager.h"
#include "Linux/Posix/NanosleepSleeper.h"
#include "Linux/Qt/QtMainQueue.h"
#include "Linux/X11/X11CapsLockMapping.h"
#include "Linux/X11/X11EventTap.h"
#include "Linux/X11/XTestKeystrokeSynthesizer.h"
#include "X11TestClient.h"
#include "doubles/App/FakeLoginItem.h"
#include "doubles/Hotkey/FakeSessionEvents.h"
#include "doubles/Logging/ScopedLogCapture.h"
#include "doubles/Settings/FakeUserDefaults.h"

using namespace tandrel;
using namespace tandrel::testing;
using hotkeytest::ReceivedKey;

namespace {

// X keycodes of the evdev keymap the private desktop starts with.
constexpr unsigned xControl = 37, xShift = 50, xAlt = 64, xSpace = 65, xA = 38, xZ = 52, xNumLock = 77;
constexpr long long ctrlOption = 0xC0000, ctrlShift = 0x60000;

// stderr is merged into the captured text, and the command's exit status is discarded. If popen
// fails, the result is an empty string.
std::string run(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        std::array<char, 4096> buffer;
        while (std::fgets(buffer.data(), buffer.size(), pipe)) output += buffer.data();
        pclose(pipe);
    }
    return output;
}

// The line of `xmodmap -pke` for one keycode, e.g. "keycode  66 = F18 NoSymbol F18".
std::string xmodmapLine(unsigned keycode) {
    // xmodmap pads keycodes with spaces, so the match looks for the number followed by " =" inside
    // a line that starts with "keycode".
    std::string wanted = std::to_string(keycode) + " =";
    std::string all = run("xmodmap -pke");
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find('\n', start);
        std::string line = all.substr(start, end - start);
        if (line.find(wanted) != std::string::npos && line.rfind("keycode", 0) == 0) return line;
        // A last line with no newline gives npos as its end. substr takes the rest of the text,
        // and the loop then stops.
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return "";
}

// Searching for "\nlock" finds the line of the lock modifier. In xmodmap -pm each key assigned to
// it shows a "(0x..)" keycode, so the tests read "no 0x" as an empty lock modifier.
std::string lockModifierLine() {
    std::string all = run("xmodmap -pm");
    auto at = all.find("\nlock");
    return at == std::string::npos ? "" : all.substr(at + 1, all.find('\n', at + 1) - at - 1);
}

class HotkeyOnX11 : public ::testing::Test {
protected:
    // One QCoreApplication for the whole suite, created only if none exists. argc and argv are
    // static because Qt keeps references to them for the application's lifetime.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "hotkey_x11_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }

    // The window must have the focus, or XTest keys would go elsewhere. The Caps Lock keycode is
    // read from the display, replacing the default of 66.
    void SetUp() override {
        defaults.setReal(SettingsKey::doubleTapThreshold, 0.3);
        window = std::make_unique<hotkeytest::FocusedWindow>();
        ASSERT_TRUE(window->hasFocus());
        capsKeycode = hotkeytest::capsLockKeycode(keyboard.display());
    }

    // The monitor goes first and the keeper before the mapping, because the keeper holds a
    // reference to *mapping.
    void TearDown() override {
        monitor.reset();
        keeper.reset();
        mapping.reset();
        resetKeymap();
    }

    void resetKeymap() {
        // The empty -option clears options such as caps:escape that a test set. unlockCapsLock
        // then leaves the lock off for the next test.
        run("setxkbmap -rules evdev -model pc105 -layout us -option ''");
        keyboard.unlockCapsLock();
    }

    // Replaces any earlier monitor, which is destroyed here; tests may call this twice. Each
    // callback appends its name to calls.
    void startMonitor(EventTapFactory* factory = nullptr) {
        monitor = std::make_unique<HotkeyManager>(settings, factory ? *factory : taps, mainQueue);
        monitor->onStartRecording = [this] { calls.push_back("start"); };
        monitor->onRecordingModeChanged = [this](bool tap) { calls.push_back(tap ? "tap" : "hold"); };
        monitor->onStopRecording = [this] {
            calls.push_back("stop");
            monitor->resetToIdle();  // as the recording coordinator does
        };
        monitor->start();
        ASSERT_TRUE(monitor->isRunning());
    }

    void useRemapKeeper() {
        mapping = std::make_unique<platform::X11CapsLockMapping>();
        keeper = std::make_unique<CapsLockRemapManager>(settings, *mapping, sessionEvents);
    }

    // Runs the event loop for a fixed time and collects window keys on every turn, whatever
    // arrives.
    void pump(int milliseconds) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < milliseconds) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            collectWindowKeys();
        }
    }

    // The condition is checked before each turn, so one that already holds returns true at once.
    // The result is false after the timeout.
    bool pumpUntil(const std::function<bool()>& done, int milliseconds = 5000) {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > milliseconds) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            collectWindowKeys();
        }
        return true;
    }

    // The calls come from our own connection, which may still be reading when the
    // window has had its last key: wait for them, then make sure no more follow.
    void expectCalls(const std::vector<std::string>& expected) {
        EXPECT_TRUE(pumpUntil([&] { return calls == expected; }, 3000)) << describeCalls();
        // After the match, a further 100 ms catches any extra call that arrives late.
        pump(100);
        EXPECT_EQ(calls, expected) << describeCalls();
        calls.clear();
    }

    std::string describeCalls() const {
        std::string text;
        for (const auto& call : calls) text += call + " ";
        return text;
    }

    // take() gives the keys the window got since the last call; they are appended in arrival
    // order.
    void collectWindowKeys() {
        for (const auto& key : window->take()) windowKeys.push_back(key);
    }

    // Types Z and waits until the window has its release: every key sent before has by
    // then been delivered or withheld. Returns what the window received, without Z.
    std::vector<ReceivedKey> settle() {
        keyboard.tap(xZ);
        const ReceivedKey sentinel{false, xZ};
        EXPECT_TRUE(pumpUntil([&] { return !windowKeys.empty() && windowKeys.back() == sentinel; }))
            << hotkeytest::describe(windowKeys);
        auto keys = std::exchange(windowKeys, {});
        // Both the press and the release of Z are dropped, so expected lists name only the test's
        // own keys.
        std::erase_if(keys, [](const ReceivedKey& key) { return key.keycode == xZ; });
        return keys;
    }

    // Log lines are captured, so tests can check messages with contains and count them through
    // lines.
    ScopedLogCapture log;
    FakeUserDefaults defaults;
    FakeLoginItem loginItem;
    SettingsManager settings{defaults, loginItem};
    platform::QtMainQueue mainQueue;
    platform::X11EventTapFactory taps;
    FakeSessionEvents sessionEvents;
    // mapping and keeper exist only after useRemapKeeper. Tests without the remap leave them
    // empty.
    std::unique_ptr<platform::X11CapsLockMapping> mapping;
    std::unique_ptr<CapsLockRemapManager> keeper;
    std::unique_ptr<HotkeyManager> monitor;
    hotkeytest::XTestKeyboard keyboard;
    std::unique_ptr<hotkeytest::FocusedWindow> window;
    // Overwritten in SetUp with the keycode the display reports for Caps Lock.
    unsigned capsKeycode = 66;
    std::vector<std::string> calls;
    std::vector<ReceivedKey> windowKeys;
};

using Keys = std::vector<ReceivedKey>;

// Control and Alt reach the window; only Space's press and release are withheld. The first round's
// quick release gives "tap", and the second round's press stops the recording.
TEST_F(HotkeyOnX11, KeyCombinationFiresAndOnlyItsKeyIsWithheld) {
    settings.setStandardHotkey(49, ctrlOption);
    startMonitor();

    // Tap: start, then tap-to-toggle; the second press stops.
    for (int round = 0; round < 2; ++round) {
        keyboard.press(xControl);
        keyboard.press(xAlt);
        keyboard.tap(xSpace);
        keyboard.release(xAlt);
        keyboard.release(xControl);
    }
    keyboard.tap(xA);
    EXPECT_EQ(settle(), (Keys{{true, xControl},
                              {true, xAlt},
                              {false, xAlt},
                              {false, xControl},
                              {true, xControl},
                              {true, xAlt},
                              {false, xAlt},
                              {false, xControl},
                              {true, xA},
                              {false, xA}}));
    expectCalls({"start", "tap", "stop"});

    // Released modifier first: the key-up no longer matches and reaches the window.
    keyboard.press(xControl);
    keyboard.press(xAlt);
    keyboard.press(xSpace);
    keyboard.release(xControl);
    keyboard.release(xAlt);
    keyboard.release(xSpace);
    EXPECT_EQ(settle(), (Keys{{true, xControl}, {true, xAlt}, {false, xControl}, {false, xAlt}, {false, xSpace}}));
    expectCalls({"start"});
}

// Num Lock on still lets the combination match. The second half shows that with Caps Lock locked,
// no key of the combination is withheld.
TEST_F(HotkeyOnX11, NumLockOnStillMatchesWhileCapsLockOnPassesTheCombinationOn) {
    settings.setStandardHotkey(49, ctrlOption);
    startMonitor();
    auto combination = [&] {
        keyboard.press(xControl);
        keyboard.press(xAlt);
        keyboard.tap(xSpace);
        keyboard.release(xAlt);
        keyboard.release(xControl);
    };

    keyboard.tap(xNumLock);
    combination();
    keyboard.tap(xNumLock);
    EXPECT_EQ(settle(), (Keys{{true, xNumLock},
                              {false, xNumLock},
                              {true, xControl},
                              {true, xAlt},
                              {false, xAlt},
                              {false, xControl},
                              {true, xNumLock},
                              {false, xNumLock}}));
    expectCalls({"start", "tap"});

    keyboard.tap(capsKeycode);
    combination();
    EXPECT_EQ(settle(), (Keys{{true, capsKeycode},
                              {false, capsKeycode},
                              {true, xControl},
                              {true, xAlt},
                              {true, xSpace},
                              {false, xSpace},
                              {false, xAlt},
                              {false, xControl}}));
    // The recording started in the first half is still running; the Caps-locked combination
    // neither stops it nor calls anything.
    expectCalls({});
}

// Keycode 0 with ctrlShift is a shortcut of modifiers alone. The Shift press that completes it and
// its release are withheld, while Control passes.
TEST_F(HotkeyOnX11, ModifierOnlyCombinationWithholdsTheCompletingPressAndTheEndingRelease) {
    settings.setStandardHotkey(0, ctrlShift);
    startMonitor();

    keyboard.press(xControl);
    keyboard.press(xShift);
    ASSERT_TRUE(pumpUntil([&] { return calls.size() == 1; }));
    // Waiting past the hold threshold puts the recording in hold mode, so the release stops it.
    pump(500);  // past the hold threshold
    keyboard.release(xShift);
    keyboard.release(xControl);
    EXPECT_EQ(settle(), (Keys{{true, xControl}, {false, xControl}}));
    expectCalls({"start", "stop"});
    EXPECT_EQ(monitor->state(), HotkeyState::idle());
    // The withholding must have succeeded without a grab refusal being logged.
    EXPECT_FALSE(log.contains("Cannot withhold"));
}

// Only "start" follows, and the recording is still running when the test ends.
TEST_F(HotkeyOnX11, ModifierOnlyTapWithholdsTheCompletingKeyWhole) {
    // The grab taken by the completing press ends with that key's release, which X11
    // then hands to us and cannot replay: the window sees neither press nor release.
    settings.setStandardHotkey(0, ctrlShift);
    startMonitor();
    keyboard.press(xControl);
    keyboard.press(xShift);
    keyboard.release(xShift);
    keyboard.release(xControl);
    EXPECT_EQ(settle(), (Keys{{true, xControl}, {false, xControl}}));
    expectCalls({"start"});
}

// The XTest keyboard's own connection acts as the other client. Its grab on Space covers
// ControlMask (0x4) | Mod1Mask (0x8), which is the 0xc in the expected log line, and keycode 65 is
// xSpace.
TEST_F(HotkeyOnX11, GrabsTakenByAnotherProgramAreReported) {
    // Another client holds an XInput2 grab of the same combination: ours is refused.
    Display* other = keyboard.display();
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_KeyPress);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XIGrabModifiers modifiers{ControlMask | Mod1Mask, 0};
    const int coreKeyboard = hotkeytest::masterKeyboard(other);
    ASSERT_EQ(XIGrabKeycode(other, coreKeyboard, xSpace, DefaultRootWindow(other), XIGrabModeAsync, XIGrabModeAsync,
                            False, &mask, 1, &modifiers),
              0);
    settings.setStandardHotkey(49, ctrlOption);
    startMonitor();
    EXPECT_TRUE(log.contains("Cannot withhold keycode 65 with modifiers 0xc: another program grabbed it"));
    // The grab is released and synced, or it would keep taking Space from later tests.
    XIUngrabKeycode(other, coreKeyboard, xSpace, DefaultRootWindow(other), 1, &modifiers);
    XSync(other, False);
}

// onStartRecording is replaced after start, so the first match stops the monitor from inside its
// own callback.
TEST_F(HotkeyOnX11, StoppingFromInsideACallbackRemovesTheTapAndItsGrabs) {
    settings.setStandardHotkey(49, ctrlOption);
    startMonitor();
    monitor->onStartRecording = [this] {
        calls.push_back("start");
        monitor->stop();
    };
    auto combination = [&] {
        keyboard.press(xControl);
        keyboard.press(xAlt);
        keyboard.tap(xSpace);
        keyboard.release(xAlt);
        keyboard.release(xControl);
    };
    // The press was withheld; with the tap gone, its release is not.
    combination();
    EXPECT_EQ(settle(), (Keys{{true, xControl}, {true, xAlt}, {false, xSpace}, {false, xAlt}, {false, xControl}}));
    expectCalls({"start"});
    EXPECT_FALSE(monitor->isRunning());

    // The monitor is stopped, so the whole combination reaches the window and no callback runs.
    combination();
    EXPECT_EQ(
        settle(),
        (Keys{{true, xControl}, {true, xAlt}, {true, xSpace}, {false, xSpace}, {false, xAlt}, {false, xControl}}));
    expectCalls({});
}

// The two-second hold is past the hold threshold, so the release stops the recording.
// Auto-repeated Space presses bring no second start, and no Space reaches the window.
TEST_F(HotkeyOnX11, KeyHeldTwoSecondsGivesOnePressAndOneRelease) {
    settings.setStandardHotkey(49, ctrlOption);
    startMonitor();

    keyboard.press(xControl);
    keyboard.press(xAlt);
    keyboard.press(xSpace);
    pump(2000);  // the server auto-repeats Space meanwhile
    keyboard.release(xSpace);
    keyboard.release(xAlt);
    keyboard.release(xControl);
    EXPECT_EQ(settle(), (Keys{{true, xControl}, {true, xAlt}, {false, xAlt}, {false, xControl}}));
    expectCalls({"start", "stop"});
    EXPECT_TRUE(log.contains("Hold mode activated after press duration threshold"));
}

// With the remap, the Caps Lock keycode yields F18 and the lock modifier is empty. Two taps give
// start, tap and stop, and the lock never turns on.
TEST_F(HotkeyOnX11, CapsLockModeWithTheRemap) {
    settings.setCapsLockHotkey();
    useRemapKeeper();
    ASSERT_TRUE(keeper->ensureRemapEnabled());
    EXPECT_NE(xmodmapLine(capsKeycode).find("= F18"), std::string::npos) << xmodmapLine(capsKeycode);
    EXPECT_EQ(lockModifierLine().find("0x"), std::string::npos) << lockModifierLine();
    startMonitor();

    keyboard.tap(capsKeycode);
    keyboard.tap(capsKeycode);
    keyboard.tap(xA);
    EXPECT_EQ(settle(), (Keys{{true, xA}, {false, xA}}));
    expectCalls({"start", "tap", "stop"});
    EXPECT_FALSE(keyboard.capsLockLocked());

    // Held two seconds: one press, one release, none of the repeats reach the window.
    keyboard.press(capsKeycode);
    pump(2000);
    keyboard.release(capsKeycode);
    // Held two seconds: no event from the key reaches the window, and hold mode gives start then
    // stop.
    EXPECT_EQ(settle(), Keys{});
    expectCalls({"start", "stop"});
    EXPECT_FALSE(keyboard.capsLockLocked());

    // After removal the key is Caps_Lock again and is in the lock modifier, so a tap locks it.
    ASSERT_TRUE(keeper->removeManagedRemap());
    EXPECT_NE(xmodmapLine(capsKeycode).find("= Caps_Lock"), std::string::npos) << xmodmapLine(capsKeycode);
    EXPECT_NE(lockModifierLine().find("Caps_Lock"), std::string::npos) << lockModifierLine();
    keyboard.tap(capsKeycode);
    settle();
    EXPECT_TRUE(keyboard.capsLockLocked()) << "the key locks again";
    // The keeper's own changes of the keymap are no reloads to answer.
    EXPECT_FALSE(log.contains("after keymap reload"));
}

// Without the remap, each tap flips the lock, and the monitor reads those lock changes as press
// and release. The window gets no Caps Lock events.
TEST_F(HotkeyOnX11, CapsLockModeWithoutTheRemapUsesTheLockChanges) {
    settings.setCapsLockHotkey();
    startMonitor();

    keyboard.tap(capsKeycode);  // lock on: press
    keyboard.tap(capsKeycode);  // lock off: release, tap-to-toggle
    keyboard.tap(capsKeycode);  // lock on: press, stops
    EXPECT_EQ(settle(), Keys{});
    expectCalls({"start", "tap", "stop"});
}

// caps:escape makes the key Escape. The keeper refuses to replace it, and its removal still
// reports success but leaves Escape alone, because nothing there was its own change.
TEST_F(HotkeyOnX11, RemapIsRefusedAfterAnotherCapsLockOption) {
    settings.setCapsLockHotkey();
    run("setxkbmap -option caps:escape");
    ASSERT_NE(xmodmapLine(capsKeycode).find("= Escape"), std::string::npos) << xmodmapLine(capsKeycode);
    useRemapKeeper();
    EXPECT_FALSE(keeper->ensureRemapEnabled());
    EXPECT_TRUE(log.contains("Refusing to override an existing Caps Lock key mapping"));
    EXPECT_NE(xmodmapLine(capsKeycode).find("= Escape"), std::string::npos) << xmodmapLine(capsKeycode);
    EXPECT_TRUE(keeper->removeManagedRemap());
    EXPECT_NE(xmodmapLine(capsKeycode).find("= Escape"), std::string::npos) << xmodmapLine(capsKeycode);
}

// setxkbmap reloads the keymap and drops the F18 mapping. The keeper must notice the reload and
// apply the remap again.
TEST_F(HotkeyOnX11, KeymapReloadWhileRemappedIsFollowedByReapplication) {
    settings.setCapsLockHotkey();
    useRemapKeeper();
    ASSERT_TRUE(keeper->ensureRemapEnabled());
    startMonitor();

    run("setxkbmap us");
    ASSERT_TRUE(pumpUntil([&] { return log.contains("Verified Caps Lock remap after keymap reload"); }));
    EXPECT_NE(xmodmapLine(capsKeycode).find("= F18"), std::string::npos) << xmodmapLine(capsKeycode);
    EXPECT_TRUE(log.contains("Caps Lock remap enabled"));

    // The tap follows the reloaded keymap: the key still works as the shortcut.
    keyboard.tap(capsKeycode);
    EXPECT_EQ(settle(), Keys{});
    expectCalls({"start", "tap"});
    EXPECT_FALSE(keyboard.capsLockLocked());
    auto lines = log.lines();
    auto isReload = [](const std::string& line) { return line.find("after keymap reload") != std::string::npos; };
    // Exactly one reload line: the keeper's own reapplication must not be taken for a second
    // reload.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), isReload), 1) << "one reload, one re-application";
}

// Our own typing, told apart by XInput2 and the ledger of what we sent, is never the
// user's: a capital letter's Shift does not press a shortcut of Shift alone, and keys
// the user holds stop the typing instead of being released behind the monitor's back.
TEST_F(HotkeyOnX11, OwnTypingIsNeverTheUsersKeys) {
    // The ledger is shared by the tap factory and the synthesizer, so the taps can tell the
    // synthesizer's own keys from the user's.
    platform::XTestKeyLedger ownKeys;
    platform::X11EventTapFactory ownTaps(&ownKeys);
    platform::NanosleepSleeper sleeper;
    platform::XTestKeystrokeSynthesizer synthesizer(sleeper, mainQueue, &ownKeys);
    KeystrokeSynthesizer& keystrokes = synthesizer;

    // A Shift-only shortcut: the Shift of the capital "H" must not start a recording, so no calls
    // are expected.
    settings.setStandardHotkey(0, ModifierFlag::shift);
    startMonitor(&ownTaps);
    auto progress = keystrokes.typeCharacters({"H", "i", "!"}, HeldKeyGuard{.shortcutKeyCode = 0});
    EXPECT_EQ(progress.typedCharacters, 3u);
    EXPECT_EQ(progress.stop, TypingProgress::Stop::none);
    EXPECT_FALSE(settle().empty()) << "the window gets the typed keys";
    expectCalls({});

    // The user holds the shortcut; typing waits, and the release stops the recording.
    settings.setStandardHotkey(49, ModifierFlag::control | ModifierFlag::option);
    startMonitor(&ownTaps);
    keyboard.press(xControl);
    keyboard.press(xAlt);
    keyboard.press(xSpace);
    // 600 ms of holding passes the hold threshold, so the recording is in hold mode when typing is
    // tried.
    pump(600);
    EXPECT_TRUE(keystrokes.userHoldsKeys(HeldKeyGuard{.shortcutKeyCode = 49}));
    progress = keystrokes.typeCharacters({"x"}, HeldKeyGuard{.shortcutKeyCode = 49});
    EXPECT_EQ(progress.typedCharacters, 0u);
    // The typing stops before its first character because the user holds the shortcut.
    EXPECT_EQ(progress.stop, TypingProgress::Stop::userHoldsKeys);
    keyboard.release(xSpace);
    keyboard.release(xAlt);
    keyboard.release(xControl);
    EXPECT_EQ(settle(), (Keys{{true, xControl}, {true, xAlt}, {false, xAlt}, {false, xControl}}));
    expectCalls({"start", "stop"});
    EXPECT_FALSE(keystrokes.userHoldsKeys(HeldKeyGuard{.shortcutKeyCode = 49}));
}

// The server refuses a modifier map change while any modifier is held: the change
// waits for the release, in both directions, and a reload that came meanwhile does
// not keep later reloads from being noticed.
TEST_F(HotkeyOnX11, ChangesRefusedWhileAModifierIsHeldAreMadeOnceItIsReleased) {
    // Control again (xControl's keycode). isF18 and isCapsLock each check both the key's line and
    // the lock modifier.
    constexpr unsigned controlKeycode = 37;
    auto isF18 = [&] {
        return xmodmapLine(capsKeycode).find("= F18") != std::string::npos &&
               lockModifierLine().find("0x") == std::string::npos;
    };
    auto isCapsLock = [&] {
        return xmodmapLine(capsKeycode).find("= Caps_Lock") != std::string::npos &&
               lockModifierLine().find("Caps_Lock") != std::string::npos;
    };
    settings.setCapsLockHotkey();
    useRemapKeeper();

    keyboard.press(controlKeycode);
    EXPECT_TRUE(keyboard.isDown(controlKeycode)) << "the server has Control down";
    // ensureRemapEnabled reports success, but with Control down the map stays unchanged until the
    // release.
    EXPECT_TRUE(keeper->ensureRemapEnabled());
    pump(200);
    EXPECT_TRUE(isCapsLock()) << "not while Control is down";
    keyboard.release(controlKeycode);
    EXPECT_TRUE(pumpUntil(isF18)) << xmodmapLine(capsKeycode) << " / " << lockModifierLine();

    // A keymap reload during a key press.
    keyboard.press(controlKeycode);
    run("setxkbmap us");
    // A reload that arrives while the change is waiting is still logged.
    EXPECT_TRUE(pumpUntil([&] { return log.contains("after keymap reload"); }));
    keyboard.release(controlKeycode);  // always: a key left down would spoil the later tests
    EXPECT_TRUE(pumpUntil(isF18)) << xmodmapLine(capsKeycode);
    // A later reload is noticed too.
    run("setxkbmap us");
    EXPECT_TRUE(pumpUntil([&] {
        auto lines = log.lines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
                   return line.find("Verified Caps Lock remap after keymap reload") != std::string::npos;
               }) == 2;
    }));
    // The second reload must be verified and the remap put back as well.
    EXPECT_TRUE(pumpUntil(isF18)) << xmodmapLine(capsKeycode);

    settings.setStandardHotkey(49, 0xC0000);
    keyboard.press(controlKeycode);
    EXPECT_TRUE(keyboard.isDown(controlKeycode)) << "the server has Control down";
    // Removal also waits while Control is down, and happens after the release.
    EXPECT_TRUE(keeper->removeManagedRemap());
    pump(200);
    EXPECT_TRUE(isF18()) << "not while Control is down";
    keyboard.release(controlKeycode);
    EXPECT_TRUE(pumpUntil(isCapsLock)) << xmodmapLine(capsKeycode) << " / " << lockModifierLine();
    // No failure may be logged for the waiting changes.
    EXPECT_FALSE(log.contains("Failed to"));
}

// For each signal, the test checks that the driver program removes its remap and exits with status
// 0.
TEST_F(HotkeyOnX11, TerminationSignalsRemoveTheRemap) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        int output[2];
        ASSERT_EQ(pipe(output), 0);
        pid_t child = fork();
        if (child == 0) {
            // The child's stdout goes into the pipe so the parent can wait for "ready". If exec
            // fails, the child exits with 127.
            dup2(output[1], STDOUT_FILENO);
            close(output[0]);
            close(output[1]);
            execl(REMAP_DRIVER, REMAP_DRIVER, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(output[1]);
        // Whatever fails below, the driver does not outlive the test.
        std::unique_ptr<pid_t, void (*)(pid_t*)> reaper(&child, [](pid_t* pid) {
            if (waitpid(*pid, nullptr, WNOHANG) == 0) {
                kill(*pid, SIGKILL);
                waitpid(*pid, nullptr, 0);
            }
        });
        char line[16] = {};
        // Reading at most sizeof line - 1 bytes keeps the terminating zero.
        ASSERT_GT(read(output[0], line, sizeof line - 1), 0);
        close(output[0]);
        EXPECT_EQ(std::string(line), "ready\n");
        EXPECT_NE(xmodmapLine(capsKeycode).find("= F18"), std::string::npos) << xmodmapLine(capsKeycode);

        kill(child, signal);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The child is already reaped, so the deleter must not act on its pid.
        reaper.release();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_NE(xmodmapLine(capsKeycode).find("= Caps_Lock"), std::string::npos) << xmodmapLine(capsKeycode);
        EXPECT_NE(lockModifierLine().find("Caps_Lock"), std::string::npos) << lockModifierLine();
    }
}

}  // namespace
