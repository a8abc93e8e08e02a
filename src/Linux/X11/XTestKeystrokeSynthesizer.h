#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/KeystrokeSynthesizer.h"
#include "Platform/Sleeper.h"
#include "Runtime/MainQueue.h"

typedef struct _XDisplay Display;

namespace tandrel::platform {

// Keystrokes through the XTest extension. A character on the keyboard map is typed
// with the modifiers its level needs; any other goes through a spare keycode bound
// to its Unicode keysym for a while (toolkits re-read the map before the key event,
// so a binding is kept until well after its key was pressed). Keys the user still
// holds are released first and not pressed again. Main thread only.
class XTestKeystrokeSynthesizer final : public KeystrokeSynthesizer {
public:
    // Measured here: without a pause between characters GTK and Qt garble the text.
    static constexpr Duration minimumCharacterInterval = std::chrono::milliseconds(2);
    static constexpr Duration spareBindingLifetime = std::chrono::seconds(1);

    XTestKeystrokeSynthesizer(Sleeper& sleeper, MainQueue& mainQueue,
                              Duration characterInterval = minimumCharacterInterval);
    ~XTestKeystrokeSynthesizer() override;
    XTestKeystrokeSynthesizer(const XTestKeystrokeSynthesizer&) = delete;
    XTestKeystrokeSynthesizer& operator=(const XTestKeystrokeSynthesizer&) = delete;

    bool isAvailable() override;
    bool typeText(std::string_view text) override;
    bool pressKey(SyntheticKey key) override;

private:
    struct KeyStroke {
        unsigned keycode = 0;
        bool shift = false;
    };
    class Keymap;

    Display* display();
    void releaseHeldModifiers();
    bool isBoundToSpare(unsigned long keysym) const;
    std::optional<KeyStroke> spareKeyFor(unsigned long keysym, Keymap& keymap);
    void pressAndRelease(KeyStroke stroke, unsigned shiftKeycode);
    void scheduleSpareRelease();
    void releaseSpareKeys();

    Sleeper& sleeper_;
    MainQueue& mainQueue_;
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
