#pragma once

#include <optional>
#include <string>

#include "Settings/HotkeyConfiguration.h"

namespace tandrel {

// The name of a stored key code, or nothing for a code without one.
std::optional<std::string> keyCodeToCharacter(long long keyCode);

// The text a shortcut is shown by: "Caps Lock", or modifier glyphs then the key name,
// joined by spaces; "No key" when nothing displayable is recorded.
std::string formatHotkey(HotkeyMode mode, long long keyCode, long long modifiers);

// A shortcut of one modifier alone and no key: X11 cannot withhold it (a grab on the
// modifier would hold every chord typed with it), so it cannot be the shortcut.
bool isSingleModifierAlone(long long keyCode, long long modifiers);

}  // namespace tandrel
