#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

namespace tandrel {

enum class SyntheticKey { rightArrow, returnKey, pasteShortcut };

// The keys the user must not hold while keystrokes are synthesised: every modifier
// (the application would read the typed keys as its own shortcuts) and the dictation
// shortcut's key (its grab would take the typed keys, and a typed key could complete
// the shortcut).
struct HeldKeyGuard {
    long long shortcutKeyCode = 0;  // stored virtual key code; 0: a shortcut of modifiers only
};

// How far one typing got.
struct TypingProgress {
    std::size_t typedCharacters = 0;
    enum class Stop { none, userHoldsKeys, failed } stop = Stop::none;
};

// Synthesised keyboard input to whichever window has the keyboard focus. Our own
// events never count as the user's keys. Main thread only.
class KeystrokeSynthesizer {
public:
    virtual ~KeystrokeSynthesizer() = default;

    virtual bool isAvailable() = 0;
    // Whether the user holds a guarded key now.
    virtual bool userHoldsKeys(const HeldKeyGuard& guard) = 0;
    // Types the characters in order, each a whole user-perceived character. Before
    // each of the first `interruptible` characters the keyboard is read; while the
    // user holds a guarded key, typing stops at that character. What was posted
    // before a stop stays posted.
    virtual TypingProgress typeCharacters(const std::vector<std::string>& characters, const HeldKeyGuard& guard,
                                          std::size_t interruptible = std::numeric_limits<std::size_t>::max()) = 0;
    // One press and release without modifiers (the paste shortcut carries its own);
    // false when the events could not be made, and then nothing is posted.
    virtual bool pressKey(SyntheticKey key) = 0;
};

}  // namespace tandrel
