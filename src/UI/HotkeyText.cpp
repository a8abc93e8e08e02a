/*
 * Builds the text that names a shortcut, and recognises shortcuts made of a single modifier.
 * `formatHotkey` shows Caps Lock mode as a fixed name. Otherwise it lists the held modifiers in a
 * fixed order, then the key's name from `keyNames` via `keyCodeToCharacter`, joined by spaces.
 * `isSingleModifierAlone` checks the same modifier bits to refuse a shortcut that is one modifier
 * and no key.
 */
#include "UI/HotkeyText.h"

#include <array>
#include <bit>
#include <utility>
#include <vector>

namespace tandrel {

namespace {

// Key code to display name. It is searched linearly and the order does not matter. A code missing
// here has no name.
constexpr std::array<std::pair<long long, const char*>, 44> keyNames{{
    {0, "A"},     {1, "S"},     {2, "D"},       {3, "F"},    {4, "H"},      {5, "G"},       {6, "Z"},       {7, "X"},
    {8, "C"},     {9, "V"},     {11, "B"},      {12, "Q"},   {13, "W"},     {14, "E"},      {15, "R"},      {16, "Y"},
    {17, "T"},    {31, "O"},    {32, "U"},      {33, "I"},   {34, "P"},     {35, "L"},      {37, "J"},      {38, "K"},
    {39, "N"},    {40, "M"},    {36, "Return"}, {48, "Tab"}, {49, "Space"}, {51, "Delete"}, {53, "Escape"}, {122, "F1"},
    {120, "F2"},  {99, "F3"},   {118, "F4"},    {96, "F5"},  {97, "F6"},    {98, "F7"},     {100, "F8"},    {101, "F9"},
    {109, "F10"}, {103, "F11"}, {111, "F12"},   {79, "F18"},
}};

// Only ASCII letters change, so multi-byte UTF-8 text passes through untouched.
std::string upperCased(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

}  // namespace

std::optional<std::string> keyCodeToCharacter(long long keyCode) {
    for (const auto& [code, name] : keyNames) {
        if (code == keyCode) return std::string(name);
    }
    return std::nullopt;
}

std::string formatHotkey(HotkeyMode mode, long long keyCode, long long modifiers) {
    if (mode == HotkeyMode::capsLock) return "Caps Lock";
    // The order is fixed whatever order the keys were pressed in: Fn, control, Alt, shift, Super,
    // then the key.
    std::vector<std::string> parts;
    if (modifiers & ModifierFlag::function) parts.emplace_back("Fn");
    if (modifiers & ModifierFlag::control) parts.emplace_back("\u2303");
    // Alt and Super are named as the keys on this keyboard say.
    if (modifiers & ModifierFlag::option) parts.emplace_back("Alt");
    if (modifiers & ModifierFlag::shift) parts.emplace_back("\u21E7");
    if (modifiers & ModifierFlag::command) parts.emplace_back("Super");
    if (keyCode != 0) {
        auto name = keyCodeToCharacter(keyCode);
        // A code without a name still shows, as its number. For example, code 200 gives "Key 200".
        parts.push_back(name ? upperCased(*name) : "Key " + std::to_string(keyCode));
    }
    if (parts.empty()) return "No key";
    std::string text;
    for (const auto& part : parts) {
        if (!text.empty()) text += ' ';
        text += part;
    }
    return text;
}

bool isSingleModifierAlone(long long keyCode, long long modifiers) {
    // Only these five flags count. Any other bits in `modifiers` are ignored.
    constexpr long long held = ModifierFlag::shift | ModifierFlag::control | ModifierFlag::option |
                               ModifierFlag::command | ModifierFlag::function;
    // True when exactly one of them is set. For example, shift alone gives popcount 1, so true;
    // shift with control gives 2, so false.
    return keyCode == 0 && std::popcount(static_cast<unsigned long long>(modifiers & held)) == 1;
}

}  // namespace tandrel
