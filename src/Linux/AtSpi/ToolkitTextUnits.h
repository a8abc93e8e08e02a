#pragma once

#include <cstddef>
#include <string_view>

namespace tandrel::platform {

// Text positions as a toolkit counts them over AT-SPI. Measured here: GTK (through
// ATK) counts code points and takes the length of an inserted text in UTF-8 bytes;
// Qt 6 counts UTF-16 units for both. Passing the wrong length truncates the text or
// reads past it.
struct ToolkitTextUnits {
    enum class Unit { codePoints, utf16, utf8Bytes };

    Unit offsets = Unit::codePoints;
    Unit insertLength = Unit::utf8Bytes;

    // From the application's toolkit name ("gtk", "GAIL", "Qt", ...).
    static ToolkitTextUnits forToolkit(std::string_view toolkitName);

    // Units in all of `text`.
    static long count(std::string_view text, Unit unit);
    // The offset of Character `characterIndex` (clamped to the end) in `unit`.
    static long offsetOfCharacter(std::string_view text, std::size_t characterIndex, Unit unit);
    // The number of whole Characters before `offset`.
    static std::size_t characterAtOffset(std::string_view text, long offset, Unit unit);
};

}  // namespace tandrel::platform
