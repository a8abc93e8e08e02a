/*
 * Turns XInput2 raw key events into KeyEvents for the callback. While enabled, it withholds the
 * shortcut's keys with synchronous passive grabs on every master keyboard. A withheld key event
 * therefore arrives twice: the callback decides on the raw event, and the grabbed event, which
 * freezes the keyboard, is released with the same verdict, matched by source device, keycode,
 * direction and time. Whichever arrives first waits: decisions_ keeps early verdicts, and waiting_
 * keeps one frozen grabbed event bounded by a timer. Keymap and device changes rebuild the grabs
 * and device sets, and lifetime_ lets handlers stop when the callback has destroyed the tap.
 */
#include "Linux/X11/X11EventTap.h"

#include <X11/XKBlib.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>

#include "Linux/X11/X11ErrorTrap.h"
#include "Platform/StoredKeyFormat.h"

namespace tandrel::platform {

namespace {

// When the oldest verdicts are dropped past this count, a grabbed event whose verdict was dropped
// waits for the timer and is then passed on.
constexpr std::size_t rememberedDecisions = 64;
// A grabbed event waits for its raw event at most this long; the keyboard is frozen
// meanwhile, so past it the event goes to the application.
constexpr int rawEventWaitLimitMilliseconds = 250;

// Describes a grab for the log. For example, keycode 38 with mask 0x5 gives "keycode 38 with
// modifiers 0x5", and the two sentinels read as "any key" and "any modifiers".
std::string grabText(int keycode, unsigned modifiers) {
    std::ostringstream text;
    if (keycode == KeyGrab::anyKeycode) {
        text << "any key";
    } else {
        text << "keycode " << keycode;
    }
    if (modifiers == KeyGrab::anyModifiers) {
        text << " with any modifiers";
    } else {
        text << " with modifiers 0x" << std::hex << modifiers;
    }
    return text.str();
}

}  // namespace

std::unique_ptr<X11EventTap> X11EventTap::create(const ShortcutToWithhold& shortcut, EventTapFactory::Callback callback,
                                                 XTestKeyLedger* ownKeys) {
    Logger logger{LogCategory::hotkey};
    auto connection = X11EventConnection::open();
    if (!connection) {
        logger.error("Cannot open the X display for the keyboard event tap");
        return nullptr;
    }
    Display* display = connection->display();
    int xinputOpcode = 0, event = 0, error = 0;
    // XIQueryVersion is sent 2.2 as this client's version and writes the server's version back
    // into the same variables, which are then checked against 2.1.
    int major = 2, minor = 2;
    // Raw events that reach us during keyboard grabs need XInput 2.1.
    if (!XQueryExtension(display, "XInputExtension", &xinputOpcode, &event, &error) ||
        XIQueryVersion(display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) {
        logger.error("The X server lacks XInput 2.1, needed to observe the keyboard");
        return nullptr;
    }
    int xkbOpcode = 0, xkbEventBase = 0, xkbError = 0, xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &xkbOpcode, &xkbEventBase, &xkbError, &xkbMajor, &xkbMinor)) {
        logger.error("The X server lacks the XKB extension, needed to read the keymap");
        return nullptr;
    }
    return std::unique_ptr<X11EventTap>(
        new X11EventTap(std::move(connection), xinputOpcode, xkbEventBase, shortcut, std::move(callback), ownKeys));
}

X11EventTap::X11EventTap(std::unique_ptr<X11EventConnection> connection, int xinputOpcode, int xkbEventBase,
                         const ShortcutToWithhold& shortcut, EventTapFactory::Callback callback,
                         XTestKeyLedger* ownKeys)
    : connection_(std::move(connection)),
      xinputOpcode_(xinputOpcode),
      xkbEventBase_(xkbEventBase),
      shortcut_(shortcut),
      callback_(std::move(callback)),
      ownKeys_(ownKeys) {
    Display* d = display();
    keymap_ = X11Keymap::load(d);
    // Keyboard replacement and keymap changes lead to reloadKeymap. State notifications are
    // limited to changes of the locked modifiers, which is where Caps Lock's lock shows.
    XkbSelectEvents(d, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                    XkbNewKeyboardNotifyMask | XkbMapNotifyMask);
    XkbSelectEventDetails(d, XkbUseCoreKbd, XkbStateNotify, XkbModifierLockMask, XkbModifierLockMask);
    // Until enabled, only hierarchy changes are selected, so the device sets stay current.
    selectRawEvents(false);
    refreshDevices();
    // Events reach handle only after the keymap, device sets and selections are in place.
    connection_->setHandler([this](XEvent& event) { handle(event); });
    XFlush(d);

    if (!shortcut_.capsLockMode) {
        if (shortcut_.modifiers & ModifierFlag::function) {
            logger.error("The shortcut needs Fn, which no X11 keyboard event carries: it cannot be pressed");
        } else if (shortcut_.keyCode == 0 && planGrabs(shortcut_, keymap_).empty()) {
            logger.info("A shortcut of one single modifier is observed but not withheld on X11");
        }
    }
}

X11EventTap::~X11EventTap() {
    // Ending the lifetime first lets guarded timer work and a running handleRawKey see the tap as
    // gone. Disabling then releases the grabs and any frozen keyboard.
    lifetime_.end();
    if (enabled_) setEnabled(false);
}

void X11EventTap::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    Display* d = display();
    if (enabled) {
        // Keys already held count as down, so that their releases and modifiers are seen.
        char keys[32];
        // XQueryKeymap fills a 256-bit map with keycode k at bit k%8 of byte k/8. For example,
        // keycode 50 is bit 2 of byte 6.
        XQueryKeymap(d, keys);
        keysDown_.clear();
        for (unsigned keycode = 0; keycode < 256; ++keycode) {
            if (keys[keycode / 8] & (1 << (keycode % 8))) keysDown_.insert(keycode);
        }
        XkbStateRec state;
        // Caps Lock is read once here; later changes of the lock arrive as XkbStateNotify events.
        if (XkbGetState(d, XkbUseCoreKbd, &state) == Success) capsLockLocked_ = (state.locked_mods & LockMask) != 0;
        selectRawEvents(true);
        installGrabs();
    } else {
        selectRawEvents(false);
        removeGrabs();
        // Never leave the keyboard frozen or grabbed behind us.
        if (waiting_) allow(waitingDevice_, EventDisposition::pass);
        waiting_.reset();
        waitingLimit_.cancel();
        // Ungrabbing each master also ends an active grab that a swallowed press left in place.
        for (int master : masterKeyboards_) XIUngrabDevice(d, master, CurrentTime);
        decisions_.clear();
    }
    XFlush(d);
    connection_->drain();
}

void X11EventTap::selectRawEvents(bool on) {
    // XI_HierarchyChanged stays selected either way, so the device lists follow hot-plugging.
    // Selecting on the root for XIAllDevices brings every device's raw events.
    unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(mask, XI_HierarchyChanged);
    if (on) {
        XISetMask(mask, XI_RawKeyPress);
        XISetMask(mask, XI_RawKeyRelease);
    }
    XIEventMask eventMask{XIAllDevices, static_cast<int>(sizeof mask), mask};
    XISelectEvents(display(), DefaultRootWindow(display()), &eventMask, 1);
}

void X11EventTap::refreshDevices() {
    masterKeyboards_.clear();
    slaveKeyboards_.clear();
    xtestKeyboards_.clear();
    int count = 0;
    // Grabs go on the masters. Raw events are accepted only from the slaves. XTest slaves are the
    // ones whose events may be our own typing.
    XIDeviceInfo* devices = XIQueryDevice(display(), XIAllDevices, &count);
    for (int index = 0; index < count; ++index) {
        const int id = devices[index].deviceid;
        if (devices[index].use == XIMasterKeyboard) masterKeyboards_.push_back(id);
        if (devices[index].use == XISlaveKeyboard) {
            slaveKeyboards_.insert(id);
            if (isXTestDevice(id)) xtestKeyboards_.insert(id);
        }
    }
    if (devices) XIFreeDeviceInfo(devices);
}

bool X11EventTap::isXTestDevice(int device) {
    // The server marks the devices behind XTest with this property.
    const Atom marker = XInternAtom(display(), "XTEST Device", True);
    if (marker == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // The trap keeps an error about a device that vanished meanwhile from reaching Xlib's default
    // handler, which ends the process.
    X11ErrorTrap trap(display());
    const bool found = XIGetProperty(display(), device, marker, 0, 1, False, AnyPropertyType, &type, &format, &items,
                                     &after, &data) == Success &&
                       type != None;
    if (data) XFree(data);
    trap.sync();
    return found;
}

void X11EventTap::installGrabs() {
    Display* d = display();
    const Window root = DefaultRootWindow(d);
    auto grabs = planGrabs(shortcut_, keymap_);
    // Grabs are grouped so that each XIGrabKeycode call covers every modifier combination of one
    // key. For example, keycode 38 with masks 0x4 and 0x6 becomes one call with two entries.
    std::map<int, std::vector<XIGrabModifiers>> byKeycode;
    for (const KeyGrab& grab : grabs) byKeycode[grab.keycode].push_back({static_cast<int>(grab.modifiers), 0});

    unsigned char maskBits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(maskBits, XI_KeyPress);
    XISetMask(maskBits, XI_KeyRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof maskBits), maskBits};
    X11ErrorTrap trap(d);
    for (int master : masterKeyboards_) {
        mask.deviceid = master;
        for (auto& [keycode, modifiers] : byKeycode) {
            // Sync keyboard mode freezes the keyboard at each grabbed event until allow is called,
            // and async pointer mode leaves the mouse running. A positive result counts the
            // refused combinations, whose status fields say which ones they are.
            const int failed = XIGrabKeycode(d, master, keycode, root, XIGrabModeSync, XIGrabModeAsync, False, &mask,
                                             static_cast<int>(modifiers.size()), modifiers.data());
            for (int index = 0; failed > 0 && index < static_cast<int>(modifiers.size()); ++index) {
                if (modifiers[index].status != Success) {
                    logger.error("Cannot withhold " +
                                 grabText(keycode, static_cast<unsigned>(modifiers[index].modifiers)) +
                                 ": another program grabbed it; its events are observed only");
                }
            }
        }
    }
    // Protocol errors, as opposed to per-combination statuses, only show up through the trap's
    // sync.
    if (!trap.sync().empty()) logger.error("The X server refused some key grabs of the shortcut");
    // removeGrabs undoes exactly this list, and reloadKeymap compares fresh plans against it.
    installedGrabs_ = std::move(grabs);
}

void X11EventTap::removeGrabs() {
    Display* d = display();
    // The trap keeps errors from these ungrabs away from Xlib's default handler.
    X11ErrorTrap trap(d);
    for (int master : masterKeyboards_) {
        for (const KeyGrab& grab : installedGrabs_) {
            XIGrabModifiers modifiers{static_cast<int>(grab.modifiers), 0};
            XIUngrabKeycode(d, master, grab.keycode, DefaultRootWindow(d), 1, &modifiers);
        }
    }
    installedGrabs_.clear();
}

void X11EventTap::reloadKeymap() {
    auto fresh = X11Keymap::load(display());
    // Grabs are rebuilt only when the tap is enabled and the new plan differs, for example when
    // the shortcut's key moved to another keycode.
    if (fresh == keymap_) return;
    keymap_ = std::move(fresh);
    if (enabled_ && planGrabs(shortcut_, keymap_) != installedGrabs_) {
        removeGrabs();
        installGrabs();
    }
}

void X11EventTap::handle(XEvent& event) {
    if (event.type == GenericEvent && event.xcookie.extension == xinputOpcode_) {
        // Without its data the cookie cannot be read, so the event is dropped.
        if (!XGetEventData(display(), &event.xcookie)) return;
        const int type = event.xcookie.evtype;
        std::optional<KeyIdentity> raw, grabbed;
        int grabDevice = 0;
        bool repeat = false;
        if (type == XI_RawKeyPress || type == XI_RawKeyRelease) {
            const auto* data = static_cast<const XIRawEvent*>(event.xcookie.data);
            // The master's copy of a raw event names the master as deviceid and the slave as
            // sourceid, so only the slave's own copy passes this test.
            if (data->deviceid == data->sourceid) {
                raw = KeyIdentity{.sourceDevice = data->sourceid,
                                  .keycode = static_cast<unsigned>(data->detail),
                                  .press = type == XI_RawKeyPress,
                                  .time = data->time};
            }
        } else if (type == XI_KeyPress || type == XI_KeyRelease) {
            const auto* data = static_cast<const XIDeviceEvent*>(event.xcookie.data);
            grabbed = KeyIdentity{.sourceDevice = data->sourceid,
                                  .keycode = static_cast<unsigned>(data->detail),
                                  .press = type == XI_KeyPress,
                                  .time = data->time};
            // The grabbed event comes through the master, and XIAllowEvents must release that
            // master.
            grabDevice = data->deviceid;
            repeat = (data->flags & XIKeyRepeat) != 0;
        }
        // Freed before handling: the callback may end the connection.
        XFreeEventData(display(), &event.xcookie);
        if (type == XI_HierarchyChanged) refreshDevices();
        if (raw) handleRawKey(*raw);
        if (grabbed) {
            // Kept for allow, including when resolve or the timer releases this event later.
            waitingDevice_ = grabDevice;
            handleGrabbedKey(*grabbed, repeat);
        }
    } else if (event.type == xkbEventBase_) {
        // Every XKB event arrives with the single type xkbEventBase_ and carries its kind in
        // xkb_type.
        handleXkb(reinterpret_cast<const XkbEvent&>(event));
    } else if (event.type == MappingNotify) {
        XRefreshKeyboardMapping(&event.xmapping);
        // Xlib's cached mapping is refreshed first; any change other than a pointer change also
        // reloads the keymap.
        if (event.xmapping.request != MappingPointer) reloadKeymap();
    }
}

void X11EventTap::handleRawKey(const KeyIdentity& key) {
    // The master keyboard repeats its slaves' raw events, but not while it is grabbed:
    // the slaves' own events are the ones that always come, once each.
    if (!enabled_ || !slaveKeyboards_.count(key.sourceDevice)) return;
    // Pass is the verdict for events the callback never sees: our own typing claimed by the
    // ledger, and releases of keys not down.
    Decision decision{key, EventDisposition::pass};
    // Our own typing is never the user's: it changes no key state, never matches,
    // and its grabbed twin goes to the application.
    const bool ours = ownKeys_ && xtestKeyboards_.count(key.sourceDevice) && ownKeys_->claim(key.keycode, key.press);
    // Ignored events still reach resolve, so their grabbed twin is replayed rather than left
    // frozen.
    const bool ignored = ours || (!key.press && keysDown_.count(key.keycode) == 0);
    if (!ignored) {
        if (key.press) {
            keysDown_.insert(key.keycode);
        } else {
            keysDown_.erase(key.keycode);
        }
        KeyEvent event;
        event.keyCode = keymap_.virtualKeyCode(key.keycode);
        // A key that only locks (Caps Lock) changes no flags by being held: its lock
        // changes come from XKB, in the order the server applies them.
        const unsigned modifiers = keymap_.modifiers(key.keycode) & ~static_cast<unsigned>(LockMask);
        if (modifiers != 0) {
            event.type = KeyEventType::flagsChanged;
        } else {
            event.type = key.press ? KeyEventType::keyDown : KeyEventType::keyUp;
        }
        // The flags describe the state after this event, since keysDown_ was updated above.
        event.flags = keymap_.storedFlags(heldModifiers(), capsLockLocked_);
        auto watch = lifetime_.watch();
        decision.disposition = callback_(event);
        // If the callback destroyed the tap, no member may be touched any more, so nothing is
        // resolved here.
        if (!watch.ownerAlive()) return;
    }
    resolve(decision);
}

void X11EventTap::resolve(const Decision& decision) {
    // If the grabbed twin is already frozen, it is released now with this verdict. Otherwise the
    // verdict is kept for it, up to rememberedDecisions.
    if (waiting_ && *waiting_ == decision.key) {
        waiting_.reset();
        waitingLimit_.cancel();
        allow(waitingDevice_, decision.disposition);
        return;
    }
    decisions_.push_back(decision);
    if (decisions_.size() > rememberedDecisions) decisions_.pop_front();
}

void X11EventTap::handleGrabbedKey(const KeyIdentity& key, bool repeat) {
    // While disabled, anything grabbed is replayed unchanged.
    if (!enabled_) return allow(waitingDevice_, EventDisposition::pass);
    // The server's auto-repeat of a held key has no raw event. Only a key whose press
    // we withheld repeats to us: a replay would have ended the grab.
    if (repeat) return allow(waitingDevice_, EventDisposition::swallow);
    // Oldest first: events within one millisecond may look alike, and come in order.
    auto decided = std::find_if(decisions_.begin(), decisions_.end(),
                                [&](const Decision& decision) { return decision.key == key; });
    // A matching verdict is used once and removed, so a later identical key event cannot reuse it.
    if (decided != decisions_.end()) {
        const EventDisposition disposition = decided->disposition;
        decisions_.erase(decided);
        return allow(waitingDevice_, disposition);
    }
    // Its raw event is still on the way: the keyboard stays frozen until it comes.
    waiting_ = key;
    waitingLimit_.cancel();
    // Guarded by lifetime_, so the timeout does nothing once the tap is destroyed. After 250 ms
    // the event is replayed, so the keyboard does not stay frozen.
    waitingLimit_ = connection_->runAfter(rawEventWaitLimitMilliseconds, lifetime_, [this] {
        if (!waiting_) return;
        logger.error("No raw event came for a grabbed key event; passing it on");
        waiting_.reset();
        allow(waitingDevice_, EventDisposition::pass);
    });
}

void X11EventTap::handleXkb(const XkbEvent& event) {
    switch (event.any.xkb_type) {
        case XkbStateNotify: {
            // Only the Caps Lock bit is tracked; changes of other locked modifiers, such as Num
            // Lock, return here.
            const bool locked = (event.state.locked_mods & LockMask) != 0;
            if (locked == capsLockLocked_) return;
            capsLockLocked_ = locked;
            if (!enabled_) return;
            // The event carries the new lock state together with the modifiers of the keys held.
            callback_({KeyEventType::flagsChanged, KeyCode::capsLock, keymap_.storedFlags(heldModifiers(), locked)});
            return;
        }
        case XkbMapNotify:
        case XkbNewKeyboardNotify: reloadKeymap(); return;
        default: return;
    }
}

void X11EventTap::deliverPendingEvents() { connection_->drain(); }

void X11EventTap::allow(int device, EventDisposition disposition) {
    // Consuming keeps the grab synchronous, so that every further event until the
    // grabbed key is released is decided too; replaying ends the grab.
    XIAllowEvents(display(), device, disposition == EventDisposition::swallow ? XISyncDevice : XIReplayDevice,
                  CurrentTime);
    // Flushed at once because the keyboard stays frozen until the server sees this request.
    XFlush(display());
}

unsigned X11EventTap::heldModifiers() const {
    unsigned held = 0;
    // Each held key adds its modifier-map bits. For example, Shift and Control held together give
    // ShiftMask | ControlMask.
    for (unsigned keycode : keysDown_) held |= keymap_.modifiers(keycode);
    return held;
}

}  // namespace tandrel::platform
