/*
 * Tests ShortcutCapture, which records a new hotkey from key events while the settings window
 * captures, and the HotkeyText helpers that name a hotkey. Fixture wires real SettingsManager,
 * CapsLockRemapManager and HotkeyManager objects to fakes for defaults, login item, keyboard
 * mapping, session events, event taps and a manually run main queue. Events go in through
 * RecordingKeyMonitor, the way the application's local monitor would deliver them. press drains
 * the main queue after each event because recording takes effect only once the queue runs. The
 * tests cover which combination is kept across press and release orders, applying and cancelling
 * with the Caps Lock remap, and refused captures.
 */
#include <gtest/gtest.h>

#include <vector>

#include "UI/HotkeyText.h"
#include "UI/ShortcutCapture.h"
#include "doubles/App/FakeLoginItem.h"
#include "doubles/Hotkey/FakeEventTap.h"
#include "doubles/Hotkey/FakeKeyboardMapping.h"
#include "doubles/Hotkey/FakeSessionEvents.h"
#include "doubles/Logging/ScopedLogCapture.h"
#include "doubles/Runtime/ManualMainQueue.h"
#include "doubles/Settings/FakeUserDefaults.h"

using namespace tandrel;
using namespace tandrel::testing;

namespace {

// Short aliases for the ModifierFlag bits, so the event tables stay readable.
constexpr long long shift = ModifierFlag::shift;
constexpr long long fn = ModifierFlag::function;
constexpr long long option = ModifierFlag::option;
constexpr long long control = ModifierFlag::control;
// The entry that the remap manager installs for Caps Lock; remapInPlace looks for exactly this
// entry.
const KeyMappingEntry managed{KeyUsage::capsLock, KeyUsage::f18};
// A Caps Lock mapping made by something other than the remap manager, used to block the remap.
const KeyMappingEntry capsToEscape{KeyUsage::capsLock, 0x700000029};

// Test double for the local key monitor. install keeps the handler and remove drops it, and each
// is counted, so tests can deliver events directly and see whether capture left the monitor
// installed.
class RecordingKeyMonitor final : public LocalKeyMonitor {
public:
    void install(Handler handler) override {
        handler_ = std::move(handler);
        ++installs;
    }
    void remove() override {
        handler_ = nullptr;
        ++removals;
    }
    bool installed() const { return static_cast<bool>(handler_); }
    // What the application would see: whether the event is consumed.
    bool deliver(KeyEventType type, long long keyCode, std::uint64_t flags) {
        // With no handler installed, nothing is consumed and the event goes on to the application.
        return handler_ ? handler_({type, keyCode, flags}) : false;
    }
    int installs = 0;
    int removals = 0;

private:
    Handler handler_;
};

// Members are built in declaration order, so each object comes after everything it references
// (settings after defaults and loginItem, remap after settings and mapping, hotkeys after taps and
// mainQueue, capture last). They are destroyed in reverse order.
struct Fixture : ::testing::Test {
    ScopedLogCapture log;
    ManualMainQueue mainQueue;
    FakeUserDefaults defaults;
    FakeLoginItem loginItem;
    SettingsManager settings{defaults, loginItem};
    FakeKeyboardMapping mapping;
    FakeSessionEvents sessionEvents;
    CapsLockRemapManager remap{settings, mapping, sessionEvents};
    FakeEventTapFactory taps;
    HotkeyManager hotkeys{settings, taps, mainQueue};
    RecordingKeyMonitor monitor;
    ShortcutCapture capture{{settings, remap, hotkeys, mainQueue, monitor}};

    // Delivers the event, then runs the queued main-thread work it caused, so state() already
    // shows the result.
    void press(KeyEventType type, long long keyCode, long long flags) {
        monitor.deliver(type, keyCode, static_cast<std::uint64_t>(flags));
        mainQueue.runUntilIdle();
    }
    const ShortcutCaptureState& state() const { return capture.state.get(); }
    // True only when the fake mapping has been set and holds the managed Caps Lock entry; an unset
    // mapping counts as no remap.
    bool remapInPlace() const {
        return mapping.entries &&
               std::find(mapping.entries->begin(), mapping.entries->end(), managed) != mapping.entries->end();
    }
};

using T = KeyEventType;

struct Event {
    KeyEventType type;
    long long keyCode;
    long long flags;
};

// One sequence: the events to deliver, then the captured mode, key code, modifiers, field text and
// apply state expected after them.
struct SequenceCase {
    const char* name;
    std::vector<Event> events;
    HotkeyMode mode;
    long long keyCode;
    long long modifiers;
    const char* text;
    bool applyEnabled;
};

class CaptureSequence : public Fixture, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(CaptureSequence, RecordsShowsAndEnablesApply) {
    const auto& c = GetParam();
    // A fresh capture shows "No key" and keeps apply disabled until the events record something.
    capture.startCapturing();
    EXPECT_EQ(capture.fieldText(), "No key");
    EXPECT_FALSE(capture.hasCapturedHotkey());
    for (const auto& e : c.events) press(e.type, e.keyCode, e.flags);
    EXPECT_EQ(state().capturedHotkeyMode, c.mode);
    EXPECT_EQ(state().capturedKeyCode, c.keyCode);
    EXPECT_EQ(state().capturedModifiers, c.modifiers);
    EXPECT_EQ(capture.fieldText(), c.text);
    EXPECT_EQ(capture.hasCapturedHotkey(), c.applyEnabled);
}

// Capture keeps the combination held just before the last release. Shift+Fn released one key at a
// time keeps whichever modifier stayed down. Alt+Space keeps only Alt in either release order. A
// key pressed and released alone leaves nothing, while a held key with no name shows as "Key" and
// its number. Key 79 is taken as Caps Lock mode with its modifiers dropped, and a later ordinary
// key replaces it. Each instance is named by its name field.
INSTANTIATE_TEST_SUITE_P(
    Table, CaptureSequence,
    ::testing::Values(SequenceCase{.name = "ShiftThenFnBothHeld",
                                   .events = {{T::flagsChanged, 0, shift}, {T::flagsChanged, 0, shift | fn}},
                                   .mode = HotkeyMode::standard,
                                   .keyCode = 0,
                                   .modifiers = shift | fn,
                                   .text = "Fn \u21E7",
                                   .applyEnabled = true},
                      SequenceCase{.name = "ReleaseFnFirst",
                                   .events = {{T::flagsChanged, 0, shift},
                                              {T::flagsChanged, 0, shift | fn},
                                              {T::flagsChanged, 0, shift},
                                              {T::flagsChanged, 0, 0}},
                                   .mode = HotkeyMode::standard,
                                   .keyCode = 0,
                                   .modifiers = shift,
                                   .text = "\u21E7",
                                   .applyEnabled = true},
                      SequenceCase{.name = "ReleaseShiftFirst",
                                   .events = {{T::flagsChanged, 0, shift},
                                              {T::flagsChanged, 0, shift | fn},
                                              {T::flagsChanged, 0, fn},
                                              {T::flagsChanged, 0, 0}},
                                   .mode = HotkeyMode::standard,
                                   .keyCode = 0,
                                   .modifiers = fn,
                                   .text = "Fn",
                                   .applyEnabled = true},
                      SequenceCase{.name = "AltSpaceHeld",
                                   .events = {{T::flagsChanged, 0, option}, {T::keyDown, 49, option}},
                                   .mode = HotkeyMode::standard,
                                   .keyCode = 49,
                                   .modifiers = option,
                                   .text = "Alt SPACE",
                                   .applyEnabled = true},
                      SequenceCase{.name = "AltSpaceReleaseSpaceFirst",
                                   .events = {{T::flagsChanged, 0, option},
                                              {T::keyDown, 49, option},
                                              {T::keyUp, 49, option},
                                              {T::flagsChanged, 0, 0}},
                                   .mode = HotkeyMode::standard,
                                   .keyCode = 0,
                                   .modifiers = option,
                                   .text = "Alt",
                                   .applyEnabled = true},
                      SequenceCase{.name = "AltSpaceReleaseAltFirst",
                                   .events = {{T::flagsChanged, 0, option},
                                              {T::keyDown, 49, option},
                                              {T::flagsChanged, 0, 0},
                                              {T::keyUp, 49, 0}},
                                   .mode = HotkeyMode::standard,
                                   .keyCode = 0,
                                   .modifiers = option,
                                   .text = "Alt",
                                   .applyEnabled = true},
                      SequenceCase{.name = "ControlShiftF5",
                                   .events = {{T::keyDown, 96, control | shift}},
                                   .mode = HotkeyMode::standard,
                                   .keyCode = 96,
                                   .modifiers = control | shift,
                                   .text = "\u2303 \u21E7 F5",
                                   .applyEnabled = true},
                      SequenceCase{.name = "SingleKeyPressedAndReleased",
                                   .events = {{T::keyDown, 53, 0}, {T::keyUp, 53, 0}},
                                   .mode = HotkeyMode::standard,
                                   .keyCode = 0,
                                   .modifiers = 0,
                                   .text = "No key",
                                   .applyEnabled = false},
                      SequenceCase{.name = "KeyOutsideTheTable",
                                   .events = {{T::keyDown, 50, 0}},
                                   .mode = HotkeyMode::standard,
                                   .keyCode = 50,
                                   .modifiers = 0,
                                   .text = "Key 50",
                                   .applyEnabled = true},
                      SequenceCase{.name = "CapsLockArrivesAsF18",
                                   .events = {{T::keyDown, 79, shift}, {T::keyUp, 79, 0}},
                                   .mode = HotkeyMode::capsLock,
                                   .keyCode = 79,
                                   .modifiers = 0,
                                   .text = "Caps Lock",
                                   .applyEnabled = true},
                      SequenceCase{.name = "OrdinaryKeyReplacesCapsLock",
                                   .events = {{T::keyDown, 79, 0}, {T::keyDown, 96, control}},
                                   .mode = HotkeyMode::standard,
                                   .keyCode = 96,
                                   .modifiers = control,
                                   .text = "\u2303 F5",
                                   .applyEnabled = true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Fixture, KeyPressesAreConsumedModifierChangesPassAndLateEventsAreNotRecorded) {
    // Before startCapturing no handler is installed, so a key press is not consumed.
    EXPECT_FALSE(monitor.deliver(T::keyDown, 49, 0));
    capture.startCapturing();
    // Capture turns learn mode on in settings for as long as it runs.
    EXPECT_TRUE(settings.isLearnModeActive.get());
    // During capture, key presses and releases are consumed, while modifier changes pass through
    // to the application.
    EXPECT_TRUE(monitor.deliver(T::keyDown, 49, option));
    EXPECT_TRUE(monitor.deliver(T::keyUp, 49, option));
    EXPECT_FALSE(monitor.deliver(T::flagsChanged, 0, option));
    // Events that arrived just before the end of capture are consumed but not recorded.
    monitor.deliver(T::keyDown, 96, control);
    capture.cancelCapturing();
    // The queue runs only after cancel, so the key press delivered before it is dropped, and the
    // state goes back to the saved key code.
    mainQueue.runUntilIdle();
    EXPECT_FALSE(state().isCapturing);
    EXPECT_EQ(state().capturedKeyCode, settings.hotkeyKeyCode());
    EXPECT_FALSE(settings.isLearnModeActive.get());
    // Cancel also turns learn mode off and removes the monitor.
    EXPECT_FALSE(monitor.installed());
}

TEST_F(Fixture, ApplyingStandardStoresRestartsTheMonitorAndRemovesTheRemap) {
    // Starts from a saved Caps Lock hotkey with the remap on and the hotkey manager running.
    settings.setCapsLockHotkey();
    remap.ensureRemapEnabled();
    hotkeys.start();
    capture.startCapturing();
    // Capture holds one remap capture session open until it ends.
    EXPECT_EQ(remap.captureSessionDepth(), 1);
    press(T::flagsChanged, 0, option);
    press(T::keyDown, 49, option);
    // Applying a standard hotkey stores it and closes the session. The remap goes because Caps
    // Lock is no longer the hotkey. Learn mode and the monitor end, and the hotkey manager
    // restarts, creating a new tap for the stored shortcut.
    capture.applyCapturedHotkey();

    EXPECT_EQ(settings.hotkeyMode(), HotkeyMode::standard);
    EXPECT_EQ(settings.hotkeyKeyCode(), 49);
    // 0x80000 here and 524288 in the log line are the same number in hex and decimal.
    EXPECT_EQ(settings.hotkeyModifiers(), 0x80000);
    EXPECT_EQ(remap.captureSessionDepth(), 0);
    EXPECT_FALSE(remapInPlace());
    EXPECT_FALSE(settings.isLearnModeActive.get());
    EXPECT_FALSE(monitor.installed());
    ASSERT_TRUE(taps.lastShortcut);
    EXPECT_FALSE(taps.lastShortcut->capsLockMode);
    EXPECT_EQ(taps.lastShortcut->keyCode, 49);
    EXPECT_EQ(taps.lastShortcut->modifiers, 0x80000);
    EXPECT_TRUE(log.contains("Hotkey manager stopped"));
    EXPECT_TRUE(log.contains("Hotkey manager started with hotkey: mode=standard, keyCode=49, modifiers=524288"));
    EXPECT_EQ(capture.fieldText(), "Alt SPACE");
}

TEST_F(Fixture, ApplyingCapsLockKeepsTheRemap) {
    capture.startCapturing();
    // Starting a capture puts the remap in place even with no Caps Lock hotkey saved, so Caps Lock
    // can arrive as key 79.
    EXPECT_TRUE(remapInPlace());
    press(T::keyDown, 79, 0);
    // Applying Caps Lock mode keeps the remap after the session closes, and the new tap runs in
    // Caps Lock mode.
    capture.applyCapturedHotkey();
    EXPECT_EQ(settings.hotkeyMode(), HotkeyMode::capsLock);
    EXPECT_EQ(settings.hotkeyKeyCode(), 79);
    EXPECT_EQ(remap.captureSessionDepth(), 0);
    EXPECT_TRUE(remapInPlace());
    ASSERT_TRUE(taps.lastShortcut);
    EXPECT_TRUE(taps.lastShortcut->capsLockMode);
}

TEST_F(Fixture, CancelClosesTheSessionKeepingTheRemapOnlyForASavedCapsLockShortcut) {
    // The second pass runs in the same fixture, after the first capture has ended.
    for (bool savedCapsLock : {false, true}) {
        if (savedCapsLock) settings.setCapsLockHotkey();
        capture.startCapturing();
        press(T::keyDown, 49, option);
        // Toggling while capturing cancels. The captured Alt+Space is never stored, and the remap
        // stays only when the saved hotkey is Caps Lock.
        capture.toggleCapturing();
        EXPECT_EQ(remap.captureSessionDepth(), 0);
        EXPECT_EQ(remapInPlace(), savedCapsLock);
        EXPECT_EQ(settings.hotkeyMode(), savedCapsLock ? HotkeyMode::capsLock : HotkeyMode::standard);
    }
}

TEST_F(Fixture, CancellingWhileIdleLeavesTheRemapAndTheLockAlone) {
    settings.setCapsLockHotkey();
    remap.ensureRemapEnabled();
    // Snapshot of the mapping writes and Caps Lock clears, to show that nothing below touches
    // them.
    const auto writes = mapping.writes.size();
    const auto clears = mapping.capsLockClears;
    capture.resetCapturedHotkeyFromSettings();  // the window opens
    capture.cancelCapturing();                  // ...and closes again
    // A second cancel with nothing captured changes nothing either.
    capture.cancelCapturing();
    EXPECT_EQ(mapping.writes.size(), writes);
    EXPECT_EQ(mapping.capsLockClears, clears);
    EXPECT_EQ(remap.captureSessionDepth(), 0);
    // The reset loaded the saved Caps Lock shortcut into the state.
    EXPECT_EQ(state().capturedHotkeyMode, HotkeyMode::capsLock);
}

TEST_F(Fixture, ABlockedRemapIsReportedAndCaptureGoesOn) {
    // A Caps Lock mapping made elsewhere blocks the remap.
    mapping.entries = std::vector<KeyMappingEntry>{capsToEscape};
    capture.startCapturing();
    // The blocked remap is reported through remapBlockedMessage, but capture still starts.
    EXPECT_EQ(state().hotkeyErrorMessage, ShortcutCapture::remapBlockedMessage);
    EXPECT_TRUE(state().isCapturing);
    press(T::keyDown, 79, 0);  // a real F18 key
    // Key 79 is captured as Caps Lock, but applying it needs the remap, which fails. The error
    // switches to remapFailedMessage, the saved and captured modes both stay standard, the session
    // closes, and no tap is even attempted.
    capture.applyCapturedHotkey();
    EXPECT_EQ(state().hotkeyErrorMessage, ShortcutCapture::remapFailedMessage);
    EXPECT_EQ(settings.hotkeyMode(), HotkeyMode::standard);
    EXPECT_EQ(state().capturedHotkeyMode, HotkeyMode::standard);
    EXPECT_EQ(remap.captureSessionDepth(), 0);
    EXPECT_EQ(taps.creationAttempts, 0);
}

TEST_F(Fixture, ASingleModifierAloneIsRefusedAndCaptureGoesOn) {
    const auto savedModifiers = settings.hotkeyModifiers();
    capture.startCapturing();
    press(T::flagsChanged, 0, option);
    // A lone modifier is refused with singleModifierMessage. Capture stays open with its session
    // held, and nothing is stored or tapped.
    capture.applyCapturedHotkey();
    EXPECT_EQ(state().hotkeyErrorMessage, ShortcutCapture::singleModifierMessage);
    EXPECT_TRUE(state().isCapturing);
    EXPECT_EQ(settings.hotkeyModifiers(), savedModifiers);
    EXPECT_EQ(remap.captureSessionDepth(), 1);
    EXPECT_EQ(taps.creationAttempts, 0);

    // Adding a second modifier makes the combination acceptable, so apply stores it and closes the
    // session.
    press(T::flagsChanged, 0, option | control);
    capture.applyCapturedHotkey();
    EXPECT_EQ(settings.hotkeyModifiers(), option | control);
    EXPECT_EQ(remap.captureSessionDepth(), 0);
}

TEST(HotkeyText, NamesAndShortcutTexts) {
    // Named keys print by name; a key code with no name gives nullopt.
    EXPECT_EQ(keyCodeToCharacter(49), "Space");
    EXPECT_EQ(keyCodeToCharacter(79), "F18");
    EXPECT_EQ(keyCodeToCharacter(10), std::nullopt);
    // Caps Lock mode prints "Caps Lock" whatever key and modifiers are passed.
    EXPECT_EQ(formatHotkey(HotkeyMode::capsLock, 49, option), "Caps Lock");
    EXPECT_EQ(formatHotkey(HotkeyMode::standard, 0, 0x820000), "Fn \u21E7");
    // Modifiers print in a fixed order, not the order of their bits.
    EXPECT_EQ(formatHotkey(HotkeyMode::standard, 0, 0x100000 | option | control | shift | fn),
              "Fn \u2303 Alt \u21E7 Super");
    // The Caps Lock flag alone prints nothing, so the text falls back to "No key".
    EXPECT_EQ(formatHotkey(HotkeyMode::standard, 0, ModifierFlag::capsLock), "No key");
    EXPECT_EQ(formatHotkey(HotkeyMode::standard, 36, 0), "RETURN");
    // The Caps Lock flag is ignored when deciding whether one modifier stands alone; a key with a
    // modifier, or two modifiers, does not count as a single modifier alone.
    EXPECT_TRUE(isSingleModifierAlone(0, shift | ModifierFlag::capsLock));
    EXPECT_FALSE(isSingleModifierAlone(49, option));
    EXPECT_FALSE(isSingleModifierAlone(0, shift | fn));
}

}  // namespace
