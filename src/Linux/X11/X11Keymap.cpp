#include "Linux/X11/X11Keymap.h"

#include <X11/XKBlib.h>

#include <array>
#include <cstring>
#include <string>

#include "Linux/X11/X11KeyTable.h"
#include "Platform/StoredKeyFormat.h"

namespace tandrel::platform {

X11Keymap X11Keymap::load(Display* display) {
    X11Keymap keymap;
    XkbDescPtr xkb =
        XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask | XkbModifierMapMask | XkbVirtualModsMask, XkbUseCoreKbd);
    if (!xkb) return keymap;
    keymap.minKeycode_ = xkb->min_key_code;
    keymap.maxKeycode_ = xkb->max_key_code;
    keymap.keysyms_.assign(256, NoSymbol);
    keymap.modifiers_.assign(256, 0);
    for (int keycode = xkb->min_key_code; keycode <= xkb->max_key_code; ++keycode) {
        if (xkb->map && XkbKeyNumGroups(xkb, keycode) > 0 && XkbKeyGroupWidth(xkb, keycode, 0) > 0) {
            keymap.keysyms_[keycode] = XkbKeySymEntry(xkb, keycode, 0, 0);
        }
        if (xkb->map && xkb->map->modmap) keymap.modifiers_[keycode] = xkb->map->modmap[keycode];
    }
    if (XkbGetNames(display, XkbVirtualModNamesMask, xkb) == Success && xkb->names && xkb->server) {
        for (int index = 0; index < XkbNumVirtualMods; ++index) {
            Atom name = xkb->names->vmods[index];
            if (name == None) continue;
            char* text = XGetAtomName(display, name);
            if (!text) continue;
            const unsigned real = xkb->server->vmods[index];
            if (real != 0) {
                if (std::strcmp(text, "Alt") == 0) keymap.altMask_ = real;
                if (std::strcmp(text, "Super") == 0) keymap.superMask_ = real;
                if (std::strcmp(text, "NumLock") == 0) keymap.numLockMask_ = real;
            }
            XFree(text);
        }
    }
    XkbFreeKeyboard(xkb, 0, True);
    return keymap;
}

KeySym X11Keymap::keysym(unsigned keycode) const { return keycode < keysyms_.size() ? keysyms_[keycode] : NoSymbol; }

unsigned X11Keymap::modifiers(unsigned keycode) const { return keycode < modifiers_.size() ? modifiers_[keycode] : 0; }

long long X11Keymap::virtualKeyCode(unsigned keycode) const {
    return platform::virtualKeyCode(keycode, keysym(keycode));
}

std::vector<unsigned> X11Keymap::keycodesFor(long long code) const {
    std::vector<unsigned> keycodes;
    for (int keycode = minKeycode_; keycode <= maxKeycode_; ++keycode) {
        if (virtualKeyCode(static_cast<unsigned>(keycode)) == code) keycodes.push_back(static_cast<unsigned>(keycode));
    }
    return keycodes;
}

std::vector<unsigned> X11Keymap::keycodesSetting(unsigned realModifiers) const {
    std::vector<unsigned> keycodes;
    for (int keycode = minKeycode_; keycode <= maxKeycode_; ++keycode) {
        if (modifiers(static_cast<unsigned>(keycode)) & realModifiers)
            keycodes.push_back(static_cast<unsigned>(keycode));
    }
    return keycodes;
}

std::uint64_t X11Keymap::storedFlags(unsigned held, bool capsLockLocked) const {
    std::uint64_t flags = capsLockLocked ? ModifierFlag::capsLock : 0;
    for (const auto& row : modifierTable()) {
        if (held & row.realMask) flags |= static_cast<std::uint64_t>(row.storedBit);
    }
    return flags;
}

std::optional<unsigned> X11Keymap::realModifiers(long long storedMask) const {
    if (storedMask & ModifierFlag::function) return std::nullopt;
    unsigned real = (storedMask & ModifierFlag::capsLock) ? LockMask : 0;
    for (const auto& row : modifierTable()) {
        if (storedMask & row.storedBit) real |= row.realMask;
    }
    return real;
}

std::array<X11Keymap::ModifierRow, 4> X11Keymap::modifierTable() const {
    return {{{ShiftMask, ModifierFlag::shift},
             {ControlMask, ModifierFlag::control},
             {altMask_, ModifierFlag::option},
             {superMask_, ModifierFlag::command}}};
}

}  // namespace tandrel::platform
