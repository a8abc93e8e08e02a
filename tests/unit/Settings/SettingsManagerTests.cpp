/*
 * Tests SettingsManager against a fake user-defaults store and a fake login item. The tests cover
 * fresh-install values, stored values of the wrong type or outside their range falling back to
 * defaults, range ends, hotkey-mode parsing and the shortcut setters. They also check that getters
 * read the store at every access, and that openAtLogin is published from the login item, including
 * a failed change that is logged.
 */
#include <gtest/gtest.h>

#include <limits>

#include "Settings/SettingsManager.h"
#include "doubles/App/FakeLoginItem.h"
#include "doubles/Logging/ScopedLogCapture.h"
#include "doubles/Settings/FakeUserDefaults.h"

using namespace tandrel;
using namespace tandrel::testing;

namespace {

struct SettingsFixture : ::testing::Test {
    FakeUserDefaults defaults;
    FakeLoginItem loginItem;
};

}  // namespace

TEST_F(SettingsFixture, FreshInstallDefaults) {
    SettingsManager settings(defaults, loginItem);
    EXPECT_EQ(settings.hotkeyMode(), HotkeyMode::standard);
    // The effective trigger is expected to match the stored default key code and modifiers.
    EXPECT_EQ(settings.effectiveHotkeyTrigger(), (HotkeyTrigger{49, 0xC0000}));
    EXPECT_DOUBLE_EQ(settings.doubleTapThreshold(), 0.3);
    EXPECT_DOUBLE_EQ(settings.maxRecordingDuration(), 300);
    EXPECT_EQ(settings.inputDeviceUID(), "System Default");
    EXPECT_EQ(settings.transcriptionGlossary(), "");
    EXPECT_EQ(settings.transcriptionCorrections(), "");
    EXPECT_TRUE(settings.appendSpaceAfterInsertion());
    EXPECT_FALSE(settings.appendNewlineAfterInsertion());
    EXPECT_TRUE(settings.soundFeedbackEnabled());
    EXPECT_FALSE(settings.isLearnModeActive.get());
    EXPECT_FALSE(settings.openAtLogin.get());
}

TEST_F(SettingsFixture, ValuesOfTheWrongTypeOrOutOfRangeReadAsDefaults) {
    struct Case {
        const char* key;
        FakeUserDefaults::Value stored;
    };
    const Case cases[] = {
        {"hotkeyKeyCode", std::string("49")},
        {"hotkeyModifiers", true},
        {"doubleTapThreshold", std::string("fast")},
        {"doubleTapThreshold", -1.0},
        {"doubleTapThreshold", 0.0},
        {"doubleTapThreshold", std::numeric_limits<double>::quiet_NaN()},
        {"maxRecordingDuration", std::numeric_limits<double>::infinity()},
        {"maxRecordingDuration", -300.0},
        // Out of range: every tap a hold, or a chunk rolled over without end.
        {"doubleTapThreshold", 1e300},
        {"doubleTapThreshold", 1e-9},
        {"doubleTapThreshold", 60.0},
        {"maxRecordingDuration", 1e300},
        {"maxRecordingDuration", 1e-9},
        {"maxRecordingDuration", 0.5},
        {"maxRecordingDuration", 1e6},
        {"hotkeyKeyCode", -1LL},
        {"hotkeyKeyCode", 0x10000LL},
        {"hotkeyModifiers", -0x40000LL},  // can never equal a key event's modifiers
        {"hotkeyModifiers", 0x40001LL},
        {"inputDeviceUID", 5LL},
        {"appendSpaceAfterInsertion", std::string("no")},
        {"appendNewlineAfterInsertion", 1LL},
        {"soundFeedbackEnabled", 0.0},
    };
    // Each case puts one bad value into a fresh store, and every getter is then checked, so a bad
    // value neither shows through nor disturbs another key.
    for (auto& c : cases) {
        FakeUserDefaults store;
        store.set(c.key, c.stored);
        SettingsManager settings(store, loginItem);
        SCOPED_TRACE(c.key);
        EXPECT_EQ(settings.hotkeyKeyCode(), 49);
        EXPECT_EQ(settings.hotkeyModifiers(), 0xC0000);
        EXPECT_DOUBLE_EQ(settings.doubleTapThreshold(), 0.3);
        EXPECT_DOUBLE_EQ(settings.maxRecordingDuration(), 300);
        EXPECT_EQ(settings.inputDeviceUID(), "System Default");
        EXPECT_TRUE(settings.appendSpaceAfterInsertion());
        EXPECT_FALSE(settings.appendNewlineAfterInsertion());
        EXPECT_TRUE(settings.soundFeedbackEnabled());
    }
}

TEST_F(SettingsFixture, RangesKeepTheirEndsAndAnEmptyShortcutReadsAsTheDefault) {
    SettingsManager settings(defaults, loginItem);
    // These writes come after construction and still take effect, and 5 and 1 are accepted where
    // 60 and 0.5 in the previous test were not.
    defaults.setReal("doubleTapThreshold", 5);
    defaults.setReal("maxRecordingDuration", 1);
    EXPECT_DOUBLE_EQ(settings.doubleTapThreshold(), 5);
    EXPECT_DOUBLE_EQ(settings.maxRecordingDuration(), 1);
    defaults.setReal("doubleTapThreshold", 0.05);
    defaults.setReal("maxRecordingDuration", 86400);
    EXPECT_DOUBLE_EQ(settings.doubleTapThreshold(), 0.05);
    EXPECT_DOUBLE_EQ(settings.maxRecordingDuration(), 86400);

    // Key code 0 with no modifiers would make every plain key toggle dictation.
    settings.setStandardHotkey(0, 0);
    // The stored pair is replaced by the default too, not only the effective trigger.
    EXPECT_EQ(settings.effectiveHotkeyTrigger(), (HotkeyTrigger{49, 0xC0000}));
    EXPECT_EQ(settings.hotkeyKeyCode(), 49);
    EXPECT_EQ(settings.hotkeyModifiers(), 0xC0000);
    settings.setStandardHotkey(0, 0x100000);  // Command alone stays a shortcut of modifiers only
    EXPECT_EQ(settings.effectiveHotkeyTrigger(), (HotkeyTrigger{0, 0x100000}));
    settings.setStandardHotkey(79, 0);  // a key without modifiers stays valid
    EXPECT_EQ(settings.effectiveHotkeyTrigger(), (HotkeyTrigger{79, 0}));
}

TEST_F(SettingsFixture, OnlyTheExactCapsLockTextSelectsCapsLockMode) {
    SettingsManager settings(defaults, loginItem);
    settings.setHotkeyKeyCode(12);
    settings.setHotkeyModifiers(0x100000);
    for (const char* text : {"CapsLock", "capslock", "caps", "", "standard"}) {
        // Each of these texts, including the empty one, differs from "capsLock" and so reads as
        // standard mode with the stored shortcut.
        defaults.setString("hotkeyMode", text);
        EXPECT_EQ(settings.hotkeyMode(), HotkeyMode::standard) << text;
        EXPECT_EQ(settings.effectiveHotkeyTrigger(), (HotkeyTrigger{12, 0x100000})) << text;
    }
    // An integer stored under the mode key also reads as standard.
    defaults.setInteger("hotkeyMode", 1);
    EXPECT_EQ(settings.hotkeyMode(), HotkeyMode::standard);
    defaults.setString("hotkeyMode", "capsLock");
    EXPECT_EQ(settings.hotkeyMode(), HotkeyMode::capsLock);
    // In caps-lock mode the trigger is {79, 0} whatever key code and modifiers are stored.
    EXPECT_EQ(settings.effectiveHotkeyTrigger(), (HotkeyTrigger{79, 0}));
}

TEST_F(SettingsFixture, ShortcutSettersStoreAllThreeKeys) {
    SettingsManager settings(defaults, loginItem);
    // Writes the mode, the key code and the modifiers together.
    settings.setCapsLockHotkey();
    EXPECT_EQ(defaults.string("hotkeyMode"), "capsLock");
    EXPECT_EQ(defaults.integer("hotkeyKeyCode"), 79);
    EXPECT_EQ(defaults.integer("hotkeyModifiers"), 0);
    settings.setStandardHotkey(49, 0x80000);
    EXPECT_EQ(defaults.string("hotkeyMode"), "standard");
    EXPECT_EQ(settings.effectiveHotkeyTrigger(), (HotkeyTrigger{49, 0x80000}));
}

TEST_F(SettingsFixture, StoredPropertiesReadTheDefaultsAtEveryAccess) {
    SettingsManager settings(defaults, loginItem);
    defaults.setString("transcriptionGlossary", "Tandrel");
    // The getters have no cache, so a value written straight to the store is seen at once.
    EXPECT_EQ(settings.transcriptionGlossary(), "Tandrel");
    defaults.setReal("maxRecordingDuration", 12.5);
    EXPECT_DOUBLE_EQ(settings.maxRecordingDuration(), 12.5);
}

TEST_F(SettingsFixture, OpenAtLoginReflectsTheLoginItem) {
    loginItem.enabled = true;
    SettingsManager settings(defaults, loginItem);
    EXPECT_TRUE(settings.openAtLogin.get());
    int published = 0;
    auto subscription = settings.openAtLogin.subscribe([&](const bool&) { ++published; });
    settings.setOpenAtLogin(false);
    EXPECT_FALSE(loginItem.enabled);
    EXPECT_FALSE(settings.openAtLogin.get());
    // Exactly one notification arrives, from the change; subscribing does not deliver the current
    // value.
    EXPECT_EQ(published, 1);
}

TEST_F(SettingsFixture, AFailedLoginItemChangeIsLoggedAndShowsTheRealState) {
    ScopedLogCapture capture;
    SettingsManager settings(defaults, loginItem);
    loginItem.failure = "Could not write the autostart entry: Permission denied";
    // The fake's failure leaves it disabled, so the published value stays false and the error text
    // is logged.
    settings.setOpenAtLogin(true);
    EXPECT_FALSE(settings.openAtLogin.get());
    EXPECT_TRUE(capture.contains("[ERROR] [Settings] SettingsManager.cpp:"));
    EXPECT_TRUE(
        capture.contains("Failed to update login item: Could not write the autostart entry: Permission denied"));
}
