#pragma once

#include <optional>
#include <string_view>

#include "Platform/StoredKeyFormat.h"

namespace tandrel {

enum class HotkeyMode { standard, capsLock };

constexpr std::string_view rawValue(HotkeyMode mode) { return mode == HotkeyMode::capsLock ? "capsLock" : "standard"; }

// Every text other than "capsLock" is the standard mode.
constexpr HotkeyMode hotkeyModeFromRawValue(std::string_view raw) {
    return raw == "capsLock" ? HotkeyMode::capsLock : HotkeyMode::standard;
}

}  // namespace tandrel
