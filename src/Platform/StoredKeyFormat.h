#pragma once

namespace tandrel {

// The key format of the settings file, which the event tap speaks: virtual key codes
// and modifier bits of the established stored format, not the platform's own.
namespace ModifierFlag {
constexpr long long capsLock = 0x10000;
constexpr long long shift = 0x20000;
constexpr long long control = 0x40000;
constexpr long long option = 0x80000;
constexpr long long command = 0x100000;
constexpr long long function = 0x800000;
// The bits a key event's modifier state can carry; a mask with any other bit can never match.
constexpr long long deviceIndependentMask = 0xFFFF0000;
}  // namespace ModifierFlag

namespace KeyCode {
constexpr long long space = 49;
constexpr long long capsLock = 57;
constexpr long long f18 = 79;
constexpr long long largest = 0xFFFF;  // key codes are 16-bit
}  // namespace KeyCode

// A key code and a modifier mask; key code 0 means a shortcut of modifiers only.
struct HotkeyTrigger {
    long long keyCode = 0;
    long long modifiers = 0;
    friend bool operator==(const HotkeyTrigger&, const HotkeyTrigger&) = default;
};

}  // namespace tandrel
