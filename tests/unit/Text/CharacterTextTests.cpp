/*
 * Tests that CharacterText counts, cuts, splits and searches text by grapheme cluster rather than
 * by byte or code unit, and that it normalizes to composed form.
 */
#include <gtest/gtest.h>

#include "Text/CharacterText.h"

namespace tandrel {
namespace {

TEST(CharacterText, CountsAndCutsGraphemeClustersNotBytesOrCodeUnits) {
    const std::string text = "Grüße 👍🏽 nai\u0308ve";  // a skin-tone emoji and a combining diaeresis
    // 13 = the five letters of "Grüße", a space, the emoji with its modifier, a space, and the
    // five letters of "naïve", with i and its diaeresis counted as one.
    EXPECT_EQ(characterCount(text), 13u);
    EXPECT_EQ(characterPrefix(text, 7), "Grüße 👍🏽");
    EXPECT_EQ(characterSuffix(text, 7), " nai\u0308ve");
    // Counts past the end give the whole text or nothing, never a failure.
    EXPECT_EQ(characterPrefix(text, 99), text);
    EXPECT_EQ(characterSuffix(text, 99), "");
    auto characters = splitCharacters(text);
    ASSERT_EQ(characters.size(), 13u);
    EXPECT_EQ(characters[6], "👍🏽");
    EXPECT_EQ(characters[10], "i\u0308");
    EXPECT_EQ(characterCount(""), 0u);
    EXPECT_TRUE(splitCharacters("").empty());
}

TEST(CharacterText, FindsTheFirstOccurrenceInCharacters) {
    // The emoji with its modifier is one character, so the first "ab" starts at offset 2.
    EXPECT_EQ(characterOffsetOf("👍🏽 ab ab", "ab"), 2u);
    EXPECT_EQ(characterOffsetOf("abc", "x"), std::nullopt);
    // The search is case-sensitive.
    EXPECT_EQ(characterOffsetOf("abc", "C"), std::nullopt);
}

TEST(CharacterText, NormalizesToComposedForm) { EXPECT_EQ(normalizedNFC("nai\u0308ve"), "na\u00efve"); }

}  // namespace
}  // namespace tandrel
