#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "Linux/X11/X11EventConnection.h"
#include "Linux/X11/X11GrabPlan.h"
#include "Linux/X11/X11Keymap.h"
#include "Logging/Logger.h"
#include "Platform/EventTap.h"
#include "Runtime/OwnerLifetime.h"
#include "Runtime/ScheduledWork.h"

union _XkbEvent;

namespace tandrel::platform {

// The session's keyboard events on X11.
//
// Observing: XInput2 raw key events of every slave keyboard reach us whatever window
// has the focus and whoever grabs the keyboard, and are never auto-repeated. The
// modifier flags come from the XKB modifier map of the keys held down and the XKB
// Caps Lock lock state. Keys of Shift, Control, Alt and Super report flags changes;
// a key that only locks (Caps Lock) reports key-downs and key-ups, and the changes of
// the lock itself are reported as flags changes of the Caps Lock key. A release of a
// key that is not down is ignored.
//
// Withholding: X11 cannot drop an event that was already delivered, so the shortcut's
// keys are grabbed passively and synchronously (see X11GrabPlan). The server then
// hands each such event to us first and freezes the keyboard until we either consume
// it or replay it to the focused application, as the matcher decided on the raw event
// of the same key and time. What no grab covers is observed only; in particular, once
// an event under a grab is replayed the grab ends, and the rest of that keystroke
// reaches the application.
//
// No X11 event carries Fn, and X11 never disables the tap, so the tap-disabled
// notifications do not occur here.
class X11EventTap final : public EventTap {
public:
    static std::unique_ptr<X11EventTap> create(const ShortcutToWithhold& shortcut, EventTapFactory::Callback callback);
    ~X11EventTap() override;

    void setEnabled(bool enabled) override;
    void deliverPendingEvents() override;

private:
    // One key event of one slave keyboard, as the raw and the grabbed event both name it.
    struct KeyIdentity {
        int sourceDevice;
        unsigned keycode;
        bool press;
        Time time;
        friend bool operator==(const KeyIdentity&, const KeyIdentity&) = default;
    };
    struct Decision {
        KeyIdentity key;
        EventDisposition disposition;
    };

    X11EventTap(std::unique_ptr<X11EventConnection> connection, int xinputOpcode, int xkbEventBase,
                const ShortcutToWithhold& shortcut, EventTapFactory::Callback callback);

    Display* display() const { return connection_->display(); }
    void handle(XEvent& event);
    void handleRawKey(const KeyIdentity& key);
    void handleGrabbedKey(const KeyIdentity& key, bool repeat);
    void handleXkb(const _XkbEvent& event);
    void resolve(const Decision& decision);
    void allow(int device, EventDisposition disposition);
    void reloadKeymap();
    void refreshDevices();
    void selectRawEvents(bool on);
    void installGrabs();
    void removeGrabs();
    unsigned heldModifiers() const;

    std::unique_ptr<X11EventConnection> connection_;
    int xinputOpcode_;
    int xkbEventBase_;
    ShortcutToWithhold shortcut_;
    EventTapFactory::Callback callback_;
    bool enabled_ = false;
    X11Keymap keymap_;
    std::vector<KeyGrab> installedGrabs_;
    std::vector<int> masterKeyboards_;
    std::set<int> slaveKeyboards_;
    std::set<unsigned> keysDown_;
    bool capsLockLocked_ = false;
    std::deque<Decision> decisions_;      // raw events decided before their grabbed event came
    std::optional<KeyIdentity> waiting_;  // a grabbed event whose raw event has not come yet
    int waitingDevice_ = 0;
    ScheduledWork waitingLimit_;
    Logger logger{LogCategory::hotkey};
    OwnerLifetime lifetime_;  // lets a handler notice that the callback destroyed the tap
};

class X11EventTapFactory final : public EventTapFactory {
public:
    std::unique_ptr<EventTap> createTap(const ShortcutToWithhold& shortcut, Callback callback) override {
        return X11EventTap::create(shortcut, std::move(callback));
    }
};

}  // namespace tandrel::platform
