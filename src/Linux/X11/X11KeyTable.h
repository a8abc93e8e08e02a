#pragma once

#include <X11/X.h>

namespace tandrel::platform {

// Keys without a counterpart in the stored key codes report this base plus their X
// keycode, outside the stored range, so that they never collide with a stored key.
constexpr long long unmappedKeyCodeBase = 0x100;

// The stored virtual key code of an X key. Function, editing, navigation and modifier
// keys are known by their keysym, so that a key rebound in the keymap (Caps Lock bound
// to F18 or to Escape) reports what it now is; character keys by their position
// (evdev keycodes), as the stored codes name positions of the keyboard, not characters.
long long virtualKeyCode(unsigned xKeycode, KeySym keysym);

}  // namespace tandrel::platform
