#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace tandrel {

// The kinds of keyboard event a tap reports, numbered as in the stored format's
// event types; the two "disabled" kinds tell that the platform switched the tap off.
enum class KeyEventType : std::uint32_t {
    keyDown = 10,
    keyUp = 11,
    flagsChanged = 12,
    tapDisabledByTimeout = 0xFFFFFFFE,
    tapDisabledByUserInput = 0xFFFFFFFF,
};

// One keyboard event in the stored key format: a virtual key code and the modifier
// flags in force (for a flags change, the flags after it).
struct KeyEvent {
    KeyEventType type = KeyEventType::keyDown;
    long long keyCode = 0;
    std::uint64_t flags = 0;
};

enum class EventDisposition { pass, swallow };

// The shortcut a tap must be able to withhold. A platform that has to arrange in
// advance which events it may hold back (X11 passive grabs) needs it at creation.
struct ShortcutToWithhold {
    bool capsLockMode = false;
    long long keyCode = 0;    // 0: modifiers only
    long long modifiers = 0;  // stored modifier bits
};

// A session-wide keyboard event tap. Events reach the callback on the main thread,
// in order, while the tap is enabled; the callback's answer decides whether other
// applications receive the event. Destroying the tap removes it.
class EventTap {
public:
    virtual ~EventTap() = default;
    virtual void setEnabled(bool enabled) = 0;
    // Hands over, now and in order, the events that have arrived but not been
    // delivered yet (the main thread may have been busy when they came).
    virtual void deliverPendingEvents() = 0;
};

class EventTapFactory {
public:
    using Callback = std::function<EventDisposition(const KeyEvent&)>;

    virtual ~EventTapFactory() = default;
    // A disabled tap, or nothing when the platform refuses one.
    virtual std::unique_ptr<EventTap> createTap(const ShortcutToWithhold& shortcut, Callback callback) = 0;
};

}  // namespace tandrel
