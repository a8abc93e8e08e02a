#pragma once

#include <optional>

#include "Platform/EventTap.h"

namespace tandrel {

// Turns a key press or release delivered to the application's own windows, given by
// the windowing system's native keycode and modifier state, into a stored key code
// and modifier flags. A press or release of a modifier key is a flags change, with
// the flags as they are after it.
class KeyEventTranslation {
public:
    virtual ~KeyEventTranslation() = default;
    // Nothing for an event that cannot be translated (no native keycode).
    virtual std::optional<KeyEvent> translate(bool press, unsigned nativeKeycode, unsigned nativeState) = 0;
};

}  // namespace tandrel
