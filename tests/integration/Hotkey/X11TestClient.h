#pragma once

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Test-side X clients, each on a connection of its own: a keyboard driven through
// XTest, and a focused window that records the key events it receives.
namespace hotkeytest {

inline Display* openDisplay() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) throw std::runtime_error("no X display");
    return display;
}

// The keycode of the key XKB names CAPS (66 with evdev).
inline unsigned capsLockKeycode(Display* display) {
    unsigned found = 66;
    if (XkbDescPtr xkb = XkbGetMap(display, 0, XkbUseCoreKbd)) {
        XkbGetNames(display, XkbKeyNamesMask, xkb);
        for (int keycode = xkb->min_key_code; keycode <= xkb->max_key_code; ++keycode) {
            if (std::strncmp(xkb->names->keys[keycode].name, "CAPS", XkbKeyNameLength) == 0) found = keycode;
        }
        XkbFreeKeyboard(xkb, 0, True);
    }
    return found;
}

// The master keyboard that the slave keyboards drive ("Virtual core keyboard").
inline int masterKeyboard(Display* display) {
    int count = 0, found = 3;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllMasterDevices, &count);
    for (int index = 0; index < count; ++index) {
        if (devices[index].use == XIMasterKeyboard) found = devices[index].deviceid;
    }
    XIFreeDeviceInfo(devices);
    return found;
}

class XTestKeyboard {
public:
    XTestKeyboard() : display_(openDisplay()) {}
    ~XTestKeyboard() { XCloseDisplay(display_); }

    void press(unsigned keycode) { send(keycode, True); }
    void release(unsigned keycode) { send(keycode, False); }
    void tap(unsigned keycode) {
        press(keycode);
        release(keycode);
    }
    bool capsLockLocked() {
        XkbStateRec state;
        XkbGetState(display_, XkbUseCoreKbd, &state);
        return (state.locked_mods & LockMask) != 0;
    }
    void unlockCapsLock() {
        XkbLockModifiers(display_, XkbUseCoreKbd, LockMask, 0);
        XSync(display_, False);
    }
    // Whether the server counts the key as down: what it refuses modifier map changes by.
    bool isDown(unsigned keycode) {
        char keys[32];
        XQueryKeymap(display_, keys);
        return (keys[keycode / 8] & (1 << (keycode % 8))) != 0;
    }
    Display* display() const { return display_; }

private:
    // Returns once the server has handled the key: a request another client makes
    // afterwards cannot overtake it.
    void send(unsigned keycode, Bool down) {
        XTestFakeKeyEvent(display_, keycode, down, CurrentTime);
        XSync(display_, False);
    }
    Display* display_;
};

struct ReceivedKey {
    bool press;
    unsigned keycode;
    friend bool operator==(const ReceivedKey&, const ReceivedKey&) = default;
};

inline void PrintTo(const ReceivedKey& key, std::ostream* out) { *out << (key.press ? "+" : "-") << key.keycode; }

inline std::string describe(const std::vector<ReceivedKey>& keys) {
    std::string text;
    for (const auto& key : keys) text += (key.press ? "+" : "-") + std::to_string(key.keycode) + " ";
    return text;
}

// A separate client whose window has the keyboard focus.
class FocusedWindow {
public:
    FocusedWindow() : display_(openDisplay()) {
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 10, 10, 200, 100, 0, 0, 0);
        XSelectInput(display_, window_, KeyPressMask | KeyReleaseMask | StructureNotifyMask | FocusChangeMask);
        XMapRaised(display_, window_);
        for (;;) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == MapNotify && event.xmap.window == window_) break;
        }
        focus();
    }
    ~FocusedWindow() {
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }

    void focus() {
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        XSync(display_, False);
    }
    bool hasFocus() {
        Window focused;
        int revert;
        XGetInputFocus(display_, &focused, &revert);
        return focused == window_;
    }

    // Key events received since the last call.
    std::vector<ReceivedKey> take() {
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == KeyPress || event.type == KeyRelease) {
                received_.push_back({event.type == KeyPress, event.xkey.keycode});
            }
        }
        return std::exchange(received_, {});
    }

private:
    Display* display_;
    Window window_;
    std::vector<ReceivedKey> received_;
};

}  // namespace hotkeytest
