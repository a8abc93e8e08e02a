/*
 * Checks that ToolkitTextUnits picks, from a toolkit name, the unit for offsets and for insert
 * lengths, and converts between whole characters of a UTF-8 string and offsets in each unit.
 * Conversions are checked both ways at every character boundary, then inside a character and
 * outside the text.
 */
#include <gtest/gtest.h>

#include "Linux/AtSpi/ToolkitTextUnits.h"

namespace tandrel::platform {
namespace {

using Unit = ToolkitTextUnits::Unit;

TEST(ToolkitTextUnits, EachToolkitCountsInItsOwnUnits) {
    auto gtk = ToolkitTextUnits::forToolkit("gtk");
    EXPECT_EQ(gtk.offsets, Unit::codePoints);
    EXPECT_EQ(gtk.insertLength, Unit::utf8Bytes);
    EXPECT_EQ(ToolkitTextUnits::forToolkit("GAIL").offsets, Unit::codePoints);
    auto qt = ToolkitTextUnits::forToolkit("Qt");
    EXPECT_EQ(qt.offsets, Unit::utf16);
    EXPECT_EQ(qt.insertLength, Unit::utf16);
    // An empty toolkit name still gets a unit: insert lengths in UTF-8 bytes.
    EXPECT_EQ(ToolkitTextUnits::forToolkit("").insertLength, Unit::utf8Bytes);
}

TEST(ToolkitTextUnits, ConvertsBetweenCharactersAndToolkitOffsets) {
    // The emoji with its modifier is two code points, four UTF-16 units and eight UTF-8 bytes; ü
    // is one code point and two bytes; CR LF is two of each unit. That gives the totals 7, 9 and
    // 14.
    const std::string text = "a👍🏽ü\r\nb";  // Characters: a, 👍🏽, ü, CR LF, b
    struct Case {
        Unit unit;
        long total;
        long offsets[6];  // offset of Character 0..5
    };
    const Case cases[] = {
        {Unit::codePoints, 7, {0, 1, 3, 4, 6, 7}},
        {Unit::utf16, 9, {0, 1, 5, 6, 8, 9}},
        {Unit::utf8Bytes, 14, {0, 1, 9, 11, 13, 14}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToolkitTextUnits::count(text, c.unit), c.total);
        for (std::size_t character = 0; character < 6; ++character) {
            EXPECT_EQ(ToolkitTextUnits::offsetOfCharacter(text, character, c.unit), c.offsets[character]);
            EXPECT_EQ(ToolkitTextUnits::characterAtOffset(text, c.offsets[character], c.unit), character);
        }
        EXPECT_EQ(ToolkitTextUnits::offsetOfCharacter(text, 99, c.unit), c.total) << "clamped to the end";
    }
    // Code-point offset 2 lies between the emoji's start at 1 and its end at 3, so it maps to the
    // emoji, character 1.
    EXPECT_EQ(ToolkitTextUnits::characterAtOffset(text, 2, Unit::codePoints), 1u) << "inside the emoji: before it ends";
    // Offsets below zero clamp to character 0. Offsets past the end, such as 500, clamp to 5, the
    // character count.
    EXPECT_EQ(ToolkitTextUnits::characterAtOffset(text, -3, Unit::utf16), 0u);
    EXPECT_EQ(ToolkitTextUnits::characterAtOffset(text, 500, Unit::utf16), 5u);
}

}  // namespace
}  // namespace tandrel::platform
