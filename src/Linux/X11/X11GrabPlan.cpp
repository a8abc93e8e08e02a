#include "Linux/X11/X11GrabPlan.h"

#include <algorithm>

#include "Platform/StoredKeyFormat.h"

namespace tandrel::platform {

namespace {

// Grabs match the modifier state exactly, locked modifiers included: the same grab
// is made with Caps Lock and Num Lock on, so that the matcher decides those presses
// too (with Caps Lock on, a shortcut stored without it does not match and is replayed).
void addWithLockVariants(std::vector<KeyGrab>& grabs, int keycode, unsigned modifiers, const X11Keymap& keymap) {
    const unsigned numLock = keymap.numLockMask();
    for (unsigned variant : {0u, numLock, static_cast<unsigned>(LockMask), numLock | LockMask}) {
        KeyGrab grab{keycode, modifiers | variant};
        if (std::find(grabs.begin(), grabs.end(), grab) == grabs.end()) grabs.push_back(grab);
    }
}

}  // namespace

std::vector<KeyGrab> planGrabs(const ShortcutToWithhold& shortcut, const X11Keymap& keymap) {
    std::vector<KeyGrab> grabs;
    if (shortcut.capsLockMode) {
        for (long long code : {KeyCode::f18, KeyCode::capsLock}) {
            for (unsigned keycode : keymap.keycodesFor(code)) {
                grabs.push_back({static_cast<int>(keycode), KeyGrab::anyModifiers});
            }
        }
        return grabs;
    }
    const auto real = keymap.realModifiers(shortcut.modifiers);
    if (!real) return grabs;

    if (shortcut.keyCode != 0) {
        for (unsigned keycode : keymap.keycodesFor(shortcut.keyCode)) {
            addWithLockVariants(grabs, static_cast<int>(keycode), *real, keymap);
        }
        return grabs;
    }

    std::vector<unsigned> modifiers;
    for (const auto& row : keymap.modifierTable()) {
        if ((shortcut.modifiers & row.storedBit) && row.realMask != 0) modifiers.push_back(row.realMask);
    }
    if (modifiers.size() < 2) return grabs;
    for (unsigned modifier : modifiers) {
        for (unsigned keycode : keymap.keycodesSetting(modifier)) {
            addWithLockVariants(grabs, static_cast<int>(keycode), *real & ~modifier, keymap);
        }
    }
    addWithLockVariants(grabs, KeyGrab::anyKeycode, *real, keymap);
    return grabs;
}

}  // namespace tandrel::platform
