/*
 * Converts between Character indices and the units AT-SPI toolkits use for text positions. unitsIn
 * walks the UTF-8 bytes from lead byte to lead byte and adds up each sequence's units.
 * offsetOfCharacter and characterAtOffset take the byte offsets that characterBoundaries gives for
 * Character starts and map through them in either direction. forToolkit picks the pair of units to
 * use from the toolkit's name.
 */
#include "Linux/AtSpi/ToolkitTextUnits.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "Text/CharacterText.h"

namespace tandrel::platform {

namespace {

// Units of one UTF-8 sequence that starts with `lead`.
long unitsOfSequence(unsigned char lead, std::size_t bytes, ToolkitTextUnits::Unit unit) {
    switch (unit) {
        case ToolkitTextUnits::Unit::utf8Bytes: return static_cast<long>(bytes);
        case ToolkitTextUnits::Unit::codePoints: return 1;
        // A lead byte of 0xF0 or above starts a code point beyond the Basic Multilingual Plane,
        // which UTF-16 stores as a surrogate pair. For example, an emoji counts 4, 1 and 2 in
        // bytes, code points and UTF-16, while "é" counts 2, 1 and 1.
        case ToolkitTextUnits::Unit::utf16: return lead >= 0xF0 ? 2 : 1;
    }
    return 1;
}

std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;  // a stray continuation byte counts on its own
}

long unitsIn(std::string_view text, ToolkitTextUnits::Unit unit) {
    long units = 0;
    for (std::size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        // Clamping keeps a sequence cut short at the end of the text inside it: a lone trailing
        // 0xE2 counts as one byte.
        std::size_t length = std::min(sequenceLength(lead), text.size() - i);
        units += unitsOfSequence(lead, length, unit);
        i += length;
    }
    return units;
}

}  // namespace

ToolkitTextUnits ToolkitTextUnits::forToolkit(std::string_view toolkitName) {
    std::string name(toolkitName);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    // Case-folded substring match, so "Qt" and "QT" both match. Any other name, including "gtk"
    // and "GAIL", gets GTK's pair.
    if (name.find("qt") != std::string::npos) return {Unit::utf16, Unit::utf16};
    return {Unit::codePoints, Unit::utf8Bytes};
}

long ToolkitTextUnits::count(std::string_view text, Unit unit) { return unitsIn(text, unit); }

long ToolkitTextUnits::offsetOfCharacter(std::string_view text, std::size_t characterIndex, Unit unit) {
    auto boundaries = characterBoundaries(text);
    // An index past the end clamps to the last boundary, which gives the count for the whole text.
    std::size_t index = std::min(characterIndex, boundaries.size() - 1);
    return unitsIn(text.substr(0, boundaries[index]), unit);
}

std::size_t ToolkitTextUnits::characterAtOffset(std::string_view text, long offset, Unit unit) {
    if (offset <= 0) return 0;
    auto boundaries = characterBoundaries(text);
    long units = 0;
    for (std::size_t i = 1; i < boundaries.size(); ++i) {
        units += unitsIn(text.substr(boundaries[i - 1], boundaries[i] - boundaries[i - 1]), unit);
        // Returns the Character whose span passes `offset`, so an offset inside a Character maps
        // to that Character. For "aé" in code points, offset 1 reaches 1 after "a" (not past it)
        // and 2 after "é", so the result is 1. An offset past the end gives the Character count.
        if (units > offset) return i - 1;
    }
    return boundaries.size() - 1;
}

}  // namespace tandrel::platform
