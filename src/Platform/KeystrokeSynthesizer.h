#pragma once

#include <string_view>

namespace tandrel {

enum class SyntheticKey { rightArrow, returnKey, pasteShortcut };

// Synthesised keyboard input to whichever window has the keyboard focus. Keys the
// user still holds do not change what is typed.
class KeystrokeSynthesizer {
public:
    virtual ~KeystrokeSynthesizer() = default;

    virtual bool isAvailable() = 0;
    // Types the text as one unit. False when the events could not be made; what was
    // posted before that stays posted.
    virtual bool typeText(std::string_view text) = 0;
    // One press and release without modifiers (the paste shortcut carries its own);
    // false when the events could not be made, and then nothing is posted.
    virtual bool pressKey(SyntheticKey key) = 0;
};

}  // namespace tandrel
