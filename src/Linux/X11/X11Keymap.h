#pragma once

#include <X11/Xlib.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace tandrel::platform {

// What the event tap needs of the current XKB keymap: each key's keysym and modifier
// map entry, and which real modifiers the Alt, Super and NumLock modifiers are.
class X11Keymap {
public:
    static X11Keymap load(Display* display);

    int minKeycode() const { return minKeycode_; }
    int maxKeycode() const { return maxKeycode_; }
    // The keysym of the key's first level in its first group, or NoSymbol.
    KeySym keysym(unsigned keycode) const;
    // The real modifiers the key sets (its modifier map entry); 0 for other keys.
    unsigned modifiers(unsigned keycode) const;
    long long virtualKeyCode(unsigned keycode) const;
    std::vector<unsigned> keycodesFor(long long virtualKeyCode) const;
    std::vector<unsigned> keycodesSetting(unsigned realModifiers) const;

    unsigned altMask() const { return altMask_; }
    unsigned superMask() const { return superMask_; }
    unsigned numLockMask() const { return numLockMask_; }

    // The stored modifier flags of held real modifiers and the Caps Lock lock. Lock
    // itself counts only as the lock state, never as a held key.
    std::uint64_t storedFlags(unsigned heldRealModifiers, bool capsLockLocked) const;
    // The real modifiers of a stored mask; nothing when it asks for a modifier no X
    // event carries (Fn).
    std::optional<unsigned> realModifiers(long long storedMask) const;

    // The one table between X modifiers and stored modifier bits: Shift, Control,
    // Alt as Option, Super as Command. Caps Lock is the lock state, not a held modifier.
    struct ModifierRow {
        unsigned realMask;
        long long storedBit;
    };
    std::array<ModifierRow, 4> modifierTable() const;

    friend bool operator==(const X11Keymap&, const X11Keymap&) = default;

private:
    int minKeycode_ = 8;
    int maxKeycode_ = 255;
    std::vector<KeySym> keysyms_;
    std::vector<unsigned char> modifiers_;
    unsigned altMask_ = Mod1Mask;
    unsigned superMask_ = Mod4Mask;
    unsigned numLockMask_ = Mod2Mask;
};

}  // namespace tandrel::platform
