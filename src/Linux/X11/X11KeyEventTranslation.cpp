#include "Linux/X11/X11KeyEventTranslation.h"

#include <X11/Xlib.h>

#include "Linux/X11/X11Keymap.h"

namespace tandrel::platform {

X11KeyEventTranslation::X11KeyEventTranslation() = default;

X11KeyEventTranslation::~X11KeyEventTranslation() {
    if (display_) XCloseDisplay(display_);
}

std::optional<KeyEvent> X11KeyEventTranslation::translate(bool press, unsigned keycode, unsigned state) {
    // Opened at the first capture, not while the program starts.
    if (!display_) display_ = XOpenDisplay(nullptr);
    if (!display_ || keycode == 0) return std::nullopt;
    const X11Keymap keymap = X11Keymap::load(display_);
    KeyEvent event;
    event.keyCode = keymap.virtualKeyCode(keycode);
    // Lock only locks: holding Caps Lock changes no flags, as with the shortcut monitor.
    const unsigned modifiers = keymap.modifiers(keycode) & ~static_cast<unsigned>(LockMask);
    unsigned held = state & ~static_cast<unsigned>(LockMask);
    if (modifiers != 0) {
        event.type = KeyEventType::flagsChanged;
        held = press ? (held | modifiers) : (held & ~modifiers);
    } else {
        event.type = press ? KeyEventType::keyDown : KeyEventType::keyUp;
    }
    event.flags = keymap.storedFlags(held, (state & LockMask) != 0);
    return event;
}

}  // namespace tandrel::platform
