#pragma once

#include <X11/extensions/XI2.h>

#include <vector>

#include "Linux/X11/X11Keymap.h"
#include "Platform/EventTap.h"

namespace tandrel::platform {

// One passive grab: a keycode (anyKeycode for every key) with exact real modifiers
// (or anyModifiers).
struct KeyGrab {
    static constexpr int anyKeycode = XIAnyKeycode;
    static constexpr unsigned anyModifiers = XIAnyModifier;

    int keycode;
    unsigned modifiers;
    friend bool operator==(const KeyGrab&, const KeyGrab&) = default;
};

// The passive grabs that let the tap withhold the shortcut's events; an event can be
// held back only if a grab makes the server hand it to us first.
// - A key combination: its key with its modifiers, also with Caps Lock and Num Lock
//   on (the matcher then decides: with Caps Lock on it passes them on).
// - Modifiers only, two or more: each modifier key with the other modifiers (the
//   press that completes the shortcut) and every key with all of them (a key pressed
//   while exactly the shortcut is held), with the same lock variants.
// - One single modifier: none. Its press starts every chord typed with it, and while
//   a grab held it, every key of the chord would reach its application only through
//   a replay; the modifier is observed, never withheld.
// - Caps Lock mode: every key that reports as F18 or Caps Lock, with any modifiers.
// - A mask with Fn: none, since no X event carries Fn.
std::vector<KeyGrab> planGrabs(const ShortcutToWithhold& shortcut, const X11Keymap& keymap);

}  // namespace tandrel::platform
