#pragma once

#include <QApplication>

#include <memory>

#include "Insertion/AccessibilityManager.h"
#include "Insertion/TextInserter.h"
#include "Linux/AtSpi/AtSpiAccessibility.h"
#include "Linux/AtSpi/AtSpiAccessibilityTrust.h"
#include "Linux/Posix/NanosleepSleeper.h"
#include "Linux/Qt/QtClipboardPasteboard.h"
#include "Linux/Qt/QtMainQueue.h"
#include "Linux/X11/X11RunningApplications.h"
#include "Linux/X11/XTestKeystrokeSynthesizer.h"
#include "Settings/SettingsManager.h"
#include "doubles/App/FakeLoginItem.h"
#include "doubles/Settings/FakeUserDefaults.h"

namespace tandrel::testing {

// The process's QApplication, made once: the clipboard and the main queue need it.
QApplication& testApplication();

// The real keystrokes, except that typing can be made to fail, which forces the paste.
class SwitchableTyping final : public KeystrokeSynthesizer {
public:
    explicit SwitchableTyping(KeystrokeSynthesizer& real) : real_(real) {}
    bool isAvailable() override { return real_.isAvailable(); }
    bool userHoldsKeys(const HeldKeyGuard& guard) override { return real_.userHoldsKeys(guard); }
    TypingProgress typeCharacters(const std::vector<std::string>& characters, const HeldKeyGuard& guard,
                                  std::size_t interruptible) override {
        if (failTyping) return {.typedCharacters = 0, .stop = TypingProgress::Stop::failed};
        return real_.typeCharacters(characters, guard, interruptible);
    }
    bool pressKey(SyntheticKey key) override { return real_.pressKey(key); }

    bool failTyping = false;

private:
    KeystrokeSynthesizer& real_;
};

// The desktop as it is, except that the focused application may be given the name
// of an application the rules send down the event path.
class RenamingApplications final : public RunningApplications {
public:
    explicit RenamingApplications(RunningApplications& real) : real_(real) {}
    std::optional<std::int32_t> frontmostApplication() override { return real_.frontmostApplication(); }
    std::optional<RunningApplication> application(std::int32_t pid) override {
        auto application = real_.application(pid);
        if (application && name) application->localizedName = name;
        return application;
    }
    bool activate(std::int32_t pid) override { return real_.activate(pid); }

    std::optional<std::string> name;

private:
    RunningApplications& real_;
};

// The real Linux adapters wired as the program wires them.
struct LinuxInsertionPlatform {
    LinuxInsertionPlatform() { testApplication(); }

    TextInserter& inserter() {
        if (!inserter_) {
            inserter_ = std::make_unique<TextInserter>(
                settings, manager,
                TextInserter::Platform{accessibility, applications, typing, pasteboard, sleeper, mainQueue});
        }
        return *inserter_;
    }

    platform::NanosleepSleeper sleeper;
    platform::QtMainQueue mainQueue;
    platform::XTestKeystrokeSynthesizer keystrokes{sleeper, mainQueue};
    // Built first: the accessibility connects at once and asks it for the process
    // with the X input focus; it asks the accessibility for names only later.
    platform::X11RunningApplications desktopApplications{
        [this](std::int32_t pid) { return accessibility.applicationName(pid); }};
    // The process with the X input focus, as the program asks the desktop for it.
    platform::AtSpiAccessibility accessibility{
        &keystrokes, {}, [this] { return desktopApplications.frontmostApplication(); }};
    RenamingApplications applications{desktopApplications};
    platform::QtClipboardPasteboard pasteboard;
    FakeUserDefaults defaults;
    FakeLoginItem loginItem;
    SettingsManager settings{defaults, loginItem};
    platform::AtSpiAccessibilityTrust trust{keystrokes};
    AccessibilityManager manager{trust};
    SwitchableTyping typing{keystrokes};

private:
    std::unique_ptr<TextInserter> inserter_;
};

}  // namespace tandrel::testing
