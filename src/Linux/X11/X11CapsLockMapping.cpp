/*
 * Reads and writes the Caps Lock key's binding through XKB and the core keymap, on a connection of
 * its own whose events arrive in handle. bind makes a change with the modifier map first and the
 * keysym second. When held keys make the server refuse, the wanted keysym waits in pendingBinding_
 * and is retried every 50 ms on the connection's timer until it is applied or given up.
 * lastSeenBinding_ holds the binding last read or set, so handle reports only reloads that really
 * changed the key.
 */
#include "Linux/X11/X11CapsLockMapping.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstring>

#include "Linux/X11/X11ErrorTrap.h"

namespace tandrel::platform {

// On any failure here connection_ stays null; reads then give no mapping and writes give false, as
// no Caps Lock key is found.
X11CapsLockMapping::X11CapsLockMapping() : connection_(X11EventConnection::open()) {
    if (!connection_) {
        logger.error("Cannot open the X display for the Caps Lock remap");
        return;
    }
    Display* display = connection_->display();
    int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &opcode, &xkbEventBase_, &error, &major, &minor)) {
        logger.error("The X server lacks the XKB extension, needed for the Caps Lock remap");
        connection_.reset();
        return;
    }
    // A new keyboard and a reloaded map can each rebind the key, so both kinds are selected.
    XkbSelectEvents(display, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                    XkbNewKeyboardNotifyMask | XkbMapNotifyMask);
    connection_->setHandler([this](XEvent& event) { handle(event); });
    // The binding at start is the baseline, so a notification is reported only if it changes the
    // key.
    if (auto keycode = capsLockKeycode()) lastSeenBinding_ = currentBinding(*keycode);
    XFlush(display);
}

X11CapsLockMapping::~X11CapsLockMapping() {
    // The lifetime ends first so that a handle loop still running sees the owner gone; the retry
    // is cancelled so it cannot run on a destroyed object.
    lifetime_.end();
    pendingRetry_.cancel();
}

namespace {
// The wait between attempts while held keys keep the server's mapping busy.
constexpr int bindRetryMilliseconds = 50;
}

std::optional<unsigned> X11CapsLockMapping::capsLockKeycode() {
    if (!connection_) return std::nullopt;
    Display* display = connection_->display();
    std::optional<unsigned> found;
    // Only key names are fetched; the map with no components still gives the keycode range to
    // scan.
    if (XkbDescPtr xkb = XkbGetMap(display, 0, XkbUseCoreKbd)) {
        if (XkbGetNames(display, XkbKeyNamesMask, xkb) == Success && xkb->names && xkb->names->keys) {
            for (int keycode = xkb->min_key_code; keycode <= xkb->max_key_code; ++keycode) {
                // XKB key names are four characters without a terminator, hence the bounded
                // compare; the first key named CAPS wins.
                if (std::strncmp(xkb->names->keys[keycode].name, "CAPS", XkbKeyNameLength) == 0) {
                    found = static_cast<unsigned>(keycode);
                    break;
                }
            }
        }
        XkbFreeKeyboard(xkb, 0, True);
    }
    return found;
}

KeySym X11CapsLockMapping::currentBinding(unsigned keycode) {
    Display* display = connection_->display();
    KeySym keysym = NoSymbol;
    if (XkbDescPtr xkb = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd)) {
        // The keysym of the first group at the first level; a key with no group, or an empty one,
        // reads as NoSymbol.
        if (XkbKeyNumGroups(xkb, keycode) > 0 && XkbKeyGroupWidth(xkb, keycode, 0) > 0) {
            keysym = XkbKeySymEntry(xkb, keycode, 0, 0);
        }
        XkbFreeKeyboard(xkb, 0, True);
    }
    return keysym;
}

std::optional<std::vector<KeyMappingEntry>> X11CapsLockMapping::userKeyMapping() {
    auto keycode = capsLockKeycode();
    if (!keycode) return std::nullopt;
    // A change waiting for the keys to be up reads as made: it will be.
    const KeySym keysym = pendingBinding_ ? *pendingBinding_ : currentBinding(*keycode);
    // Only a binding read from the server becomes the baseline; a pending one is not there yet.
    if (!pendingBinding_) lastSeenBinding_ = keysym;
    if (keysym == XK_Caps_Lock) return std::vector<KeyMappingEntry>{};
    if (keysym == XK_F18) return std::vector<KeyMappingEntry>{capsLockToF18};
    // Whatever it is now, it is not ours; no usage is needed to refuse it.
    return std::vector<KeyMappingEntry>{{KeyUsage::capsLock, std::nullopt}};
}

bool X11CapsLockMapping::setUserKeyMapping(const std::vector<KeyMappingEntry>& entries) {
    auto keycode = capsLockKeycode();
    if (!keycode) return false;
    // An entry equal to ours anywhere in the list decides, even beside other entries for Caps
    // Lock.
    const bool wantsOurs = std::any_of(entries.begin(), entries.end(), isCapsLockToF18);
    const bool mapsCapsLock = std::any_of(entries.begin(), entries.end(), [](const KeyMappingEntry& entry) {
        return entry.source == KeyUsage::capsLock;
    });
    const KeySym ours = pendingBinding_ ? *pendingBinding_ : currentBinding(*keycode);
    // F18 is bound again even if it is already bound, which also takes the key out of Lock.
    if (wantsOurs) return bindWhenKeysAreUp(*keycode, XK_F18);
    // Without a Caps Lock entry only our F18 is undone; a key on Escape, for example, stays on
    // Escape.
    if (!mapsCapsLock && ours == XK_F18) return bindWhenKeysAreUp(*keycode, XK_Caps_Lock);
    // Nothing of ours to undo, or another program's binding to leave alone.
    return true;
}

bool X11CapsLockMapping::bindWhenKeysAreUp(unsigned keycode, KeySym keysym) {
    // The newest request replaces any one still waiting.
    pendingRetry_.cancel();
    pendingBinding_.reset();
    // Caps_Lock goes back into the Lock modifier; any other keysym comes out of it.
    switch (bind(keycode, keysym, keysym == XK_Caps_Lock)) {
        case BindResult::done: return true;
        case BindResult::failed: return false;
        case BindResult::busy: break;
    }
    logger.info("The keyboard mapping changes once the held keys are released");
    // Reported as success: the change is kept and retried until it is applied or refused.
    pendingBinding_ = keysym;
    pendingRetry_ = connection_->runAfter(bindRetryMilliseconds, lifetime_, [this] { retryPendingBinding(); });
    return true;
}

void X11CapsLockMapping::retryPendingBinding() {
    auto keycode = capsLockKeycode();
    // With no wish left, or no Caps Lock key after a reload, the retry stops here.
    if (!pendingBinding_ || !keycode) {
        pendingBinding_.reset();
        return;
    }
    const KeySym keysym = *pendingBinding_;
    const bool lock = keysym == XK_Caps_Lock;
    switch (bind(*keycode, keysym, lock)) {
        case BindResult::busy: {
            pendingRetry_ = connection_->runAfter(bindRetryMilliseconds, lifetime_, [this] { retryPendingBinding(); });
            return;
        }
        case BindResult::failed:
            pendingBinding_.reset();
            logger.error("The keyboard mapping refused the Caps Lock change after the keys were released");
            return;
        case BindResult::done: break;
    }
    pendingBinding_.reset();
    // Both halves of the change are read back from the server before it counts as applied.
    if (currentBinding(*keycode) != keysym || inLockModifier(*keycode) != lock) {
        logger.error("The Caps Lock change did not hold after the keys were released");
        return;
    }
    // The lock may have been switched on while the key still locked.
    clearCapsLockState();
    logger.info("Applied the Caps Lock change once the held keys were released");
}

bool X11CapsLockMapping::inLockModifier(unsigned keycode) {
    XModifierKeymap* modifiers = XGetModifierMapping(connection_->display());
    if (!modifiers) return false;
    bool found = false;
    // The map is eight rows of max_keypermod keycodes; with 4 per modifier, the Lock row (index 1)
    // is entries 4 to 7.
    for (int k = 0; k < modifiers->max_keypermod; ++k) {
        if (modifiers->modifiermap[LockMapIndex * modifiers->max_keypermod + k] == keycode) found = true;
    }
    XFreeModifiermap(modifiers);
    return found;
}

X11CapsLockMapping::BindResult X11CapsLockMapping::bind(unsigned keycode, KeySym keysym, bool inLockModifier) {
    Display* display = connection_->display();
    // Errors from every request of this change are collected by the trap and read at the sync
    // below.
    X11ErrorTrap trap(display);
    // The modifier map first: the server refuses it while a modifier is held, and
    // then nothing must have changed.
    XModifierKeymap* modifiers = XGetModifierMapping(display);
    if (!modifiers) return BindResult::failed;
    if (inLockModifier) {
        // These calls return the map to use from now on, which may be a new allocation, so the
        // pointer is replaced.
        modifiers = XInsertModifiermapEntry(modifiers, static_cast<::KeyCode>(keycode), LockMapIndex);
    } else {
        modifiers = XDeleteModifiermapEntry(modifiers, static_cast<::KeyCode>(keycode), LockMapIndex);
    }
    const int status = XSetModifierMapping(display, modifiers);
    XFreeModifiermap(modifiers);
    // MappingBusy means a key of the new map is down and nothing changed, so the caller waits and
    // retries.
    if (status == MappingBusy) return BindResult::busy;
    if (status != MappingSuccess) return BindResult::failed;
    KeySym keysyms[] = {keysym};
    // One keysym per keycode replaces all of the key's levels with just this one.
    XChangeKeyboardMapping(display, static_cast<int>(keycode), 1, keysyms, 1);
    const bool failed = !trap.sync().empty();
    // Recording the result keeps handle from reporting the map notification that this change
    // causes; after an error, whatever the server now holds is recorded.
    lastSeenBinding_ = failed ? currentBinding(keycode) : keysym;
    return failed ? BindResult::failed : BindResult::done;
}

void X11CapsLockMapping::clearCapsLockState() {
    if (!connection_) return;
    Display* display = connection_->display();
    X11ErrorTrap trap(display);
    XkbLockModifiers(display, XkbUseCoreKbd, LockMask, 0);
    // Each keyboard keeps a lock state of its own; the core one follows the last used.
    int count = 0;
    // Each slave keyboard has its own lock state, so each one is cleared by its device id.
    if (XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count)) {
        for (int index = 0; index < count; ++index) {
            if (devices[index].use == XISlaveKeyboard) {
                XkbLockModifiers(display, static_cast<unsigned>(devices[index].deviceid), LockMask, 0);
            }
        }
        XIFreeDeviceInfo(devices);
    }
    // The sync sends the requests; errors, such as from a device that went away meanwhile, are
    // ignored.
    trap.sync();
}

Subscription X11CapsLockMapping::observeReplacement(std::function<void()> observer) {
    const int id = nextObserverId_++;
    observers_[id] = std::move(observer);
    // Each subscription removes only its own entry by id, so the same observer added twice stays
    // two entries.
    return Subscription(lifetime_.guard([this, id] { observers_.erase(id); }));
}

void X11CapsLockMapping::handle(XEvent& event) {
    // xkbEventBase_ is the XKB event code found in the constructor; every other event is ignored.
    if (event.type != xkbEventBase_) return;
    const auto& xkbEvent = reinterpret_cast<const XkbEvent&>(event);
    if (xkbEvent.any.xkb_type != XkbNewKeyboardNotify && xkbEvent.any.xkb_type != XkbMapNotify) return;
    auto keycode = capsLockKeycode();
    if (!keycode) return;
    // A change of ours is still to come: it will be made over whatever this was.
    if (pendingBinding_) return;
    const KeySym binding = currentBinding(*keycode);
    if (lastSeenBinding_ == binding) return;  // our own change, or one that leaves the key as it was
    lastSeenBinding_ = binding;
    // Observers run from a copy, so one that subscribes or unsubscribes cannot disturb the loop;
    // the watch ends the loop if an observer destroyed the mapping.
    auto watch = lifetime_.watch();
    auto observers = observers_;
    for (auto& [id, observer] : observers) {
        observer();
        if (!watch.ownerAlive()) return;
    }
}

}  // namespace tandrel::platform
