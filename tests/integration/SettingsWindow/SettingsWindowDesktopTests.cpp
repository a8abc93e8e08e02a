/*
 * Drives the real settings window on a headless X desktop against real platform services: X11 key
 * taps, Caps Lock remapping, XDG autostart and PulseAudio devices. A fixture builds the whole
 * service graph for each test, opens the window through its host and feeds it synthetic or xdotool
 * key events. Each test then checks what the settings store, the captured log and the X server's
 * keymap hold. Widgets are found by object name, so a renamed widget breaks these tests. Teardown
 * stops the hotkey monitor and drops any managed remap, so the next test starts from the server's
 * own keymap.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <QToolButton>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "Audio/AudioDeviceManager.h"
#include "Linux/PulseAudio/PulseAudioDeviceCatalog.h"
#include "Linux/Qt/QtMainQueue.h"
#include "Linux/X11/X11CapsLockMapping.h"
#include "Linux/X11/X11EventTap.h"
#include "Linux/X11/X11KeyEventTranslation.h"
#include "Linux/Xdg/XdgAutostartLoginItem.h"
#include "UI/GlossaryCorrectionsEditor.h"
#include "Views/Settings/SettingsWindow.h"
#include "doubles/Hotkey/FakeSessionEvents.h"
#include "doubles/Logging/ScopedLogCapture.h"
#include "doubles/Settings/FakeUserDefaults.h"
#include "support/CommandOutput.h"
#include "support/QtTestApplication.h"

// Xlib's event names shadow Qt's.
#undef KeyPress
#undef KeyRelease

using namespace tandrel;
using namespace tandrel::testing;

namespace {

// X keycodes of the standard evdev keymap of the headless desktop.
constexpr unsigned altState = 0x8;  // Mod1, where the keymap puts Alt
// These are X server keycodes, handed to Qt as native scan codes and not as Qt key values.
constexpr unsigned altKeycode = 64, spaceKeycode = 65, capsLockKeycode = 66, aKeycode = 38;

// Built before every other member: Qt objects need the application first.
struct WithApplication {
    // As a base listed before every member, its constructor runs before any member initializer, so
    // the QApplication exists before QtMainQueue or any widget is made.
    WithApplication() { application(); }
};

// Members are built in declaration order and each uses ones above it: the folder before the login
// item, the settings before the managers, and all of them before the host that is given them.
struct SettingsWindowDesktop : ::testing::Test, WithApplication {
    ScopedLogCapture log;
    // One folder per process id, so test processes running at once do not share an autostart
    // folder; the lambda runs during construction, before loginItem is built from it.
    std::filesystem::path directory = [] {
        auto path = std::filesystem::temp_directory_path() / ("settings-window-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    platform::QtMainQueue mainQueue;
    FakeUserDefaults defaults;
    platform::XdgAutostartLoginItem loginItem{directory / "autostart" / "com.orvanta.Tandrel.desktop",
                                              "/usr/bin/tandrel"};
    SettingsManager settings{defaults, loginItem};
    platform::X11EventTapFactory taps;
    HotkeyManager hotkeys{settings, taps, mainQueue};
    platform::X11CapsLockMapping mapping;
    FakeSessionEvents sessionEvents;
    CapsLockRemapManager remap{settings, mapping, sessionEvents};
    platform::SharedPulseConnection soundServer;
    platform::PulseAudioDeviceCatalog catalog{soundServer};
    AudioDeviceManager devices{catalog, mainQueue};
    platform::X11KeyEventTranslation translation;
    views::SettingsWindowHost host{{settings, devices, remap, hotkeys, mainQueue, translation}};

    // Stopping the monitor and dropping the remap happen before the members are destroyed. This
    // restores the X server's keymap even when a test failed midway.
    ~SettingsWindowDesktop() override {
        hotkeys.stop();
        remap.removeManagedRemap();
        std::filesystem::remove_all(directory);
    }

    // Shows the window through its host and waits until it is visible. A window opened again after
    // closing is a new object, so an earlier reference must not be reused.
    views::SettingsWindow& open() {
        host.show();
        EXPECT_TRUE(host.window());
        EXPECT_TRUE(waitUntil([&] { return host.window()->isVisible(); }));
        return *host.window();
    }
    template <class W>
    W* find(const char* name) {
        // Searches all descendants by object name; a missing widget fails the test and the null
        // pointer is still returned.
        auto* widget = host.window()->findChild<W*>(name);
        EXPECT_TRUE(widget) << name;
        return widget;
    }
    // A key event as the X server would deliver it to the window: keycode and the
    // modifier state before the event.
    void key(QEvent::Type type, unsigned keycode, unsigned state) {
        // The Qt key is 0 and the Qt modifiers are empty, so only the native scan code and native
        // modifiers carry the key, which is what the translation reads.
        QKeyEvent event(type, 0, Qt::NoModifier, keycode, 0, state);
        QApplication::sendEvent(host.window()->windowHandle(), &event);
        // Processing events lets any work the handler queued run before the test reads the field.
        QApplication::processEvents();
    }
    std::string field() { return find<QPushButton>("shortcutField")->text().toStdString(); }
    int remapEntries() {
        auto entries = mapping.userKeyMapping();
        if (!entries) return 0;
        // Counts Caps Lock to F18 entries in the user key mapping: 1 while a capture session holds
        // the remap, and 0 once it is removed or when there is no mapping at all.
        return static_cast<int>(std::count(entries->begin(), entries->end(), capsLockToF18));
    }
};

TEST_F(SettingsWindowDesktop, TypingAltSpaceAndApplyStoresItAndRestartsTheMonitor) {
    hotkeys.start();
    auto& window = open();
    EXPECT_EQ(window.windowTitle(), "Tandrel Settings");
    EXPECT_EQ(window.size(), QSize(580, 650));
    // The stored default shortcut, as the field shows it before capture starts.
    EXPECT_EQ(field(), "\u2303 Alt SPACE");

    find<QPushButton>("shortcutField")->click();
    EXPECT_TRUE(settings.isLearnModeActive.get());
    EXPECT_EQ(field(), "No key");
    auto* apply = find<QPushButton>("applyShortcut");
    EXPECT_TRUE(apply->isVisible());
    // Apply is shown but stays disabled until a key has been recorded.
    EXPECT_FALSE(apply->isEnabled());

    // A key press during capture does not reach the application's text fields.
    auto* glossary = find<QPlainTextEdit>("glossary");
    glossary->setFocus();
    // With capture active, an 'a' press and release aimed at the focused glossary must be
    // consumed, so the glossary stays empty.
    key(QEvent::KeyPress, aKeycode, 0);
    key(QEvent::KeyRelease, aKeycode, 0);
    EXPECT_EQ(glossary->toPlainText(), "");

    key(QEvent::KeyPress, altKeycode, 0);
    ASSERT_TRUE(waitUntil([&] { return field() == "Alt"; })) << field();
    // Space carries Alt's bit in its state, because the server reports the modifiers held before
    // the event.
    key(QEvent::KeyPress, spaceKeycode, altState);
    ASSERT_TRUE(waitUntil([&] { return field() == "Alt SPACE"; })) << field();
    EXPECT_TRUE(apply->isEnabled());
    apply->click();

    // The applied shortcut is stored as numbers. The log prints the same modifiers in decimal:
    // 0x80000 is 524288.
    EXPECT_EQ(settings.hotkeyMode(), HotkeyMode::standard);
    EXPECT_EQ(settings.hotkeyKeyCode(), 49);
    EXPECT_EQ(settings.hotkeyModifiers(), 0x80000);
    EXPECT_FALSE(settings.isLearnModeActive.get());
    // Applying ends learn mode and its capture session, so the Caps Lock remap is gone.
    EXPECT_EQ(remap.captureSessionDepth(), 0);
    EXPECT_EQ(remapEntries(), 0);
    EXPECT_TRUE(log.contains("Hotkey manager stopped"));
    EXPECT_TRUE(log.contains("Hotkey manager started with hotkey: mode=standard, keyCode=49, modifiers=524288"));
    EXPECT_FALSE(apply->isVisible());
    EXPECT_EQ(field(), "Alt SPACE");
    // These releases arrive after capture has ended and must change nothing.
    key(QEvent::KeyRelease, spaceKeycode, altState);
    key(QEvent::KeyRelease, altKeycode, altState);
    window.close();
}

TEST_F(SettingsWindowDesktop, CapsLockIsRecordedThroughTheRemapAndClosingCancels) {
    auto& window = open();
    find<QPushButton>("shortcutField")->click();
    // Starting capture installs exactly one Caps Lock remap entry, which makes the key recordable.
    EXPECT_EQ(remapEntries(), 1);
    key(QEvent::KeyPress, capsLockKeycode, 0);
    ASSERT_TRUE(waitUntil([&] { return field() == "Caps Lock"; })) << field();
    key(QEvent::KeyRelease, capsLockKeycode, 0);

    // Closing cancels capture without applying: learn mode and the remap end, and the stored mode
    // stays standard.
    window.close();
    EXPECT_FALSE(settings.isLearnModeActive.get());
    EXPECT_EQ(remap.captureSessionDepth(), 0);
    EXPECT_EQ(remapEntries(), 0);
    EXPECT_EQ(settings.hotkeyMode(), HotkeyMode::standard);

    // A lone modifier is taken, with the note that X11 still hands it on.
    auto& again = open();
    // Reopening builds a fresh window rather than reusing the closed one.
    EXPECT_NE(&again, &window);
    find<QPushButton>("shortcutField")->click();
    EXPECT_FALSE(find<QLabel>("shortcutNote")->isVisible());
    key(QEvent::KeyPress, altKeycode, 0);
    ASSERT_TRUE(waitUntil([&] { return field() == "Alt"; })) << field();
    EXPECT_TRUE(find<QLabel>("shortcutNote")->isVisible());
    EXPECT_EQ(find<QLabel>("shortcutNote")->text().toStdString(), ShortcutCapture::singleModifierNote);
    find<QPushButton>("applyShortcut")->click();
    EXPECT_FALSE(find<QLabel>("shortcutError")->isVisible());
    EXPECT_EQ(settings.hotkeyKeyCode(), 0);
    // A lone modifier is stored with key code 0 and its modifier flag only.
    EXPECT_EQ(settings.hotkeyModifiers(), ModifierFlag::option);
    EXPECT_EQ(field(), "Alt");
    EXPECT_TRUE(find<QLabel>("shortcutNote")->isVisible());
    key(QEvent::KeyRelease, altKeycode, altState);
    // Hiding the window ends learn mode and the capture session, just as closing does.
    again.hide();
    EXPECT_FALSE(settings.isLearnModeActive.get());
    EXPECT_EQ(remap.captureSessionDepth(), 0);
}

// The Caps Lock key's binding in the server, and whether it is in the Lock modifier.
bool capsLockKeyIs(const std::string& keysym) {
    // Looks for a line such as 'keycode  66 = F18 ...'. The keysym must be followed by a space or
    // newline, so a longer keysym with the same start does not match.
    const std::string keys = commandOutput("xmodmap -pke");
    const std::string wanted = "keycode  " + std::to_string(capsLockKeycode) + " = " + keysym;
    const bool bound = keys.find(wanted + " ") != std::string::npos || keys.find(wanted + "\n") != std::string::npos;
    const std::string modifiers = commandOutput("xmodmap -pm");
    // Takes the 'lock' row of the modifier table; searching after a newline ties the match to the
    // start of a line. If no such row exists, the row is treated as empty.
    const auto lock = modifiers.find("\nlock");
    const std::string lockLine =
        lock == std::string::npos ? "" : modifiers.substr(lock, modifiers.find('\n', lock + 1) - lock);
    const bool locks = lockLine.find("Caps_Lock") != std::string::npos;
    // True only when the key has the wanted keysym and its Lock membership fits it: in Lock for
    // Caps_Lock, and out of Lock for anything else, such as F18.
    return bound && locks == (keysym == "Caps_Lock");
}

// Real key presses from the X server (not Control+Alt+F-key, which switches
// terminals), so that the keycodes and states Qt hands on are
// the ones the translation expects.
TEST_F(SettingsWindowDesktop, RealKeyPressesAreRecorded) {
    auto& window = open();
    // Real events go to the active window, so the test waits for activation before pressing keys.
    window.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &window; }));
    find<QPushButton>("shortcutField")->click();
    EXPECT_TRUE(capsLockKeyIs("F18")) << "capture remaps Caps Lock";
    // These are real X events from xdotool, with Shift and Alt held down before F5.
    ASSERT_EQ(std::system("xdotool keydown shift keydown alt keydown F5"), 0);
    const bool recorded = waitUntil([&] { return field() == "Alt \u21E7 F5"; });
    // Applied while the keys are down, as a user does: the server refuses the keymap
    // change until they are up.
    if (recorded) find<QPushButton>("applyShortcut")->click();
    // The keys are released before the recorded check is asserted, so a failure never leaves them
    // held on the shared server.
    ASSERT_EQ(std::system("xdotool keyup F5 keyup alt keyup shift"), 0);
    ASSERT_TRUE(recorded) << field();
    EXPECT_EQ(settings.hotkeyKeyCode(), 96);
    EXPECT_EQ(settings.hotkeyModifiers(), ModifierFlag::shift | ModifierFlag::option);
    // The Caps_Lock binding returns only after the release above, so it is polled instead of
    // checked once.
    EXPECT_TRUE(waitUntil([&] { return capsLockKeyIs("Caps_Lock"); })) << "Caps Lock locks again";
    window.close();
}

// Sends one press per character carrying only text, with key 0 and no release, as typed input with
// no key mapping.
void type(QWidget* field, const QString& text) {
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &press);
    }
}

TEST_F(SettingsWindowDesktop, CorrectionsEditorStoresRowsAndRefusesASeparatorVisibly) {
    settings.setTranscriptionCorrections("");
    open();
    auto* source = find<QLineEdit>("correctionSource");
    auto* replacement = find<QLineEdit>("correctionReplacement");
    // A row with only a source stores nothing. Once both sides are filled, the row is stored with
    // an arrow between them.
    type(source, "tandril");
    EXPECT_EQ(settings.transcriptionCorrections(), "");
    type(replacement, "Tandrel");
    EXPECT_EQ(settings.transcriptionCorrections(), "tandril \u2192 Tandrel");

    // The '-' is accepted, but the '>' that would complete the separator is refused and a message
    // is shown.
    type(source, "->");
    EXPECT_EQ(source->text().toStdString(), "tandril-");
    auto* message = find<QLabel>("correctionsMessage");
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(message->text().toStdString(), GlossaryCorrectionsEditor::separatorMessage);
    EXPECT_EQ(settings.transcriptionCorrections(), "tandril- \u2192 Tandrel");

    // Adding a row hides the message. Removing the filled first row leaves only the new empty row,
    // so nothing is stored.
    find<QPushButton>("addCorrection")->click();
    EXPECT_FALSE(message->isVisible());
    ASSERT_EQ(host.window()->findChildren<QLineEdit*>("correctionSource").size(), 2);
    host.window()->findChildren<QToolButton*>("removeCorrection").at(0)->click();
    auto sources = host.window()->findChildren<QLineEdit*>("correctionSource");
    ASSERT_EQ(sources.size(), 1);
    EXPECT_EQ(sources[0]->text().toStdString(), "");
    EXPECT_EQ(settings.transcriptionCorrections(), "");
}

TEST_F(SettingsWindowDesktop, OpenAtLoginCreatesAndRemovesTheAutostartEntry) {
    open();
    auto* toggle = find<QCheckBox>("openAtLogin");
    EXPECT_FALSE(toggle->isChecked());
    toggle->click();
    // The checkbox writes and deletes a real desktop entry inside the test's temporary folder.
    EXPECT_TRUE(std::filesystem::exists(loginItem.entryFile()));
    EXPECT_TRUE(settings.openAtLogin.get());
    toggle->click();
    EXPECT_FALSE(std::filesystem::exists(loginItem.entryFile()));
    EXPECT_FALSE(settings.openAtLogin.get());
}

TEST_F(SettingsWindowDesktop, DevicePickerListsSystemDefaultFirstAndTheVirtualMicrophone) {
    settings.setInputDeviceUID("virtualmic");
    open();
    auto* picker = find<QComboBox>("audioInput");
    // The device list fills asynchronously from PulseAudio, so the test waits for the virtual
    // microphone entry to appear.
    ASSERT_TRUE(waitUntil([&] { return picker->findData("virtualmic") >= 0; }));
    EXPECT_EQ(picker->itemText(0).toStdString(), "System Default");
    EXPECT_EQ(picker->itemText(picker->findData("virtualmic")).toStdString(), "Virtual Microphone");
    EXPECT_EQ(picker->currentData().toString().toStdString(), "virtualmic");
    // Emitting the activated signal directly acts as if the user had chosen the first item.
    picker->activated(0);
    EXPECT_EQ(settings.inputDeviceUID(), "System Default");
}

}  // namespace
