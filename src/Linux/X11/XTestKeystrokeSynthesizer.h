#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Linux/X11/XTestKeyLedger.h"
#include "Platform/KeystrokeSynthesizer.h"
#include "Platform/Sleeper.h"
#include "Runtime/MainQueue.h"

typedef struct _XDisplay Display;

namespace tandrel::platform {

// Keystrokes through the XTest extension. A character on the keyboard map is typed
// with the modifiers its level needs; any other goes through a spare keycode bound
// to its Unicode keysym for a while (toolkits re-read the map before the key event,
// so a binding is kept until well after its key was pressed). The keyboard is read
// before each character: keys the user holds are never released behind their back
// (the shortcut monitor and the application would lose track of them), typing stops
// instead. Main thread only.
class XTestKeystrokeSynthesizer final : public KeystrokeSynthesizer {
public:
    // Measured here: without a pause between characters GTK and Qt garble the text.
    static constexpr Duration minimumCharacterInterval = std::chrono::milliseconds(2);
    static constexpr Duration spareBindingLifetime = std::chrono::seconds(1);

    // Every key event sent is recorded in the ledger, so that the event tap can tell
    // it from the user's.
    XTestKeystrokeSynthesizer(Sleeper& sleeper, MainQueue& mainQueue, XTestKeyLedger* ownKeys = nullptr,
                              Duration characterInterval = minimumCharacterInterval);
    ~XTestKeystrokeSynthesizer() override;
    XTestKeystrokeSynthesizer(const XTestKeystrokeSynthesizer&) = delete;
    XTestKeystrokeSynthesizer& operator=(const XTestKeystrokeSynthesizer&) = delete;

    bool isAvailable() override;
    bool userHoldsKeys(const HeldKeyGuard& guard) override;
    TypingProgress typeCharacters(const std::vector<std::string>& characters, const HeldKeyGuard& guard,
                                  std::size_t interruptible) override;
    bool pressKey(SyntheticKey key) override;

private:
    struct KeyStroke {
        unsigned keycode = 0;
        bool shift = false;
    };
    class Keymap;

    Display* display();
    // The keycodes of every modifier but Caps Lock, and of the guard's key.
    std::vector<unsigned> guardedKeycodes(const HeldKeyGuard& guard);
    bool anyHeld(const std::vector<unsigned>& keycodes);
    bool isBoundToSpare(unsigned long keysym) const;
    std::optional<KeyStroke> spareKeyFor(unsigned long keysym, Keymap& keymap);
    void pressAndRelease(KeyStroke stroke, unsigned shiftKeycode);
    void send(unsigned keycode, bool press);
    void scheduleSpareRelease();
    void releaseSpareKeys();

    Sleeper& sleeper_;
    MainQueue& mainQueue_;
    XTestKeyLedger* ownKeys_;
    Duration characterInterval_;
    Display* display_ = nullptr;
    bool extensionChecked_ = false;
    bool extensionPresent_ = false;
    struct SpareBinding {
        unsigned keycode;
        unsigned long keysym;
        std::chrono::steady_clock::time_point lastPressed;
    };
    // Spare keycodes we bound, least recently pressed first.
    std::vector<SpareBinding> spareBindings_;
    ScheduledWork spareRelease_;
};

}  // namespace tandrel::platform
