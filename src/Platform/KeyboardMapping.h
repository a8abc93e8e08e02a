#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "Runtime/Published.h"

namespace tandrel {

// One entry of the user key mapping: a source key turned into a destination key,
// each a keyboard usage (usage page shifted left by 32, plus the usage). A value the
// platform does not know, or that is missing, is empty.
struct KeyMappingEntry {
    std::optional<std::int64_t> source;
    std::optional<std::int64_t> destination;
    friend bool operator==(const KeyMappingEntry&, const KeyMappingEntry&) = default;
};

namespace KeyUsage {
// Keyboard usage page 0x07 shifted left by 32, plus the usage.
constexpr std::int64_t capsLock = 0x700000039;
constexpr std::int64_t f18 = 0x70000006D;
}  // namespace KeyUsage

// The one entry this program manages: Caps Lock turned into F18.
inline const KeyMappingEntry capsLockToF18{KeyUsage::capsLock, KeyUsage::f18};
inline bool isCapsLockToF18(const KeyMappingEntry& entry) { return entry == capsLockToF18; }

// The system's user key mapping and the keyboards' Caps Lock state. Main thread only.
class KeyboardMapping {
public:
    virtual ~KeyboardMapping() = default;

    // The current list; nothing when it is absent or unreadable.
    virtual std::optional<std::vector<KeyMappingEntry>> userKeyMapping() = 0;
    // Replaces the whole list; false when the system refuses it.
    virtual bool setUserKeyMapping(const std::vector<KeyMappingEntry>& entries) = 0;
    // Switches the Caps Lock lock off on every keyboard.
    virtual void clearCapsLockState() = 0;
    // Called on the main thread when something other than this program replaced the
    // mapping (a keymap reload), so that an entry of ours may have been lost.
    [[nodiscard]] virtual Subscription observeReplacement(std::function<void()> observer) = 0;
};

}  // namespace tandrel
