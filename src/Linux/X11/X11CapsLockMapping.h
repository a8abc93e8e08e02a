#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "Linux/X11/X11EventConnection.h"
#include "Logging/Logger.h"
#include "Platform/KeyboardMapping.h"
#include "Runtime/OwnerLifetime.h"

namespace tandrel::platform {

// The user key mapping on X11. X keeps no list of user mappings, only the keymap, so
// the list is read from and written to the Caps Lock key (the XKB key named CAPS):
// - bound to Caps_Lock: an empty list;
// - bound to F18: the entry Caps Lock -> F18 (ours), written by binding the key to F18
//   and taking it out of the Lock modifier map, so that it no longer locks;
// - bound to anything else (say Escape, after "setxkbmap -option caps:escape"): an entry
//   Caps Lock -> another key, which the keeper refuses to override.
// Writing a list without an entry for Caps Lock restores Caps_Lock and its Lock
// entry, if the key is ours; a binding of another program is never touched. Keymap
// reloads (XKB new-keyboard and map notifications) that change the key's binding are
// reported as replacements.
class X11CapsLockMapping final : public KeyboardMapping {
public:
    X11CapsLockMapping();
    ~X11CapsLockMapping() override;

    std::optional<std::vector<KeyMappingEntry>> userKeyMapping() override;
    bool setUserKeyMapping(const std::vector<KeyMappingEntry>& entries) override;
    void clearCapsLockState() override;
    Subscription observeReplacement(std::function<void()> observer) override;

private:
    std::optional<unsigned> capsLockKeycode();
    KeySym currentBinding(unsigned keycode);
    bool bind(unsigned keycode, KeySym keysym, bool inLockModifier);
    void handle(XEvent& event);

    std::unique_ptr<X11EventConnection> connection_;
    int xkbEventBase_ = -1;
    std::optional<KeySym> lastSeenBinding_;
    std::map<int, std::function<void()>> observers_;
    int nextObserverId_ = 1;
    OwnerLifetime lifetime_;  // lets a handler notice that an observer destroyed the mapping
    Logger logger{LogCategory::hotkey};
};

}  // namespace tandrel::platform
