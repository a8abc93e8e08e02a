/*
 * Tests the grapheme-aware comparison helpers. Counts and prefix checks compare whole
 * user-perceived characters in canonical form, so decomposed and precomposed accents match. A
 * flag, a CRLF, or a letter with its combining mark is never split into parts.
 */
#include <gtest/gtest.h>

#include <string>

#include "Text/CharacterSequence.h"

namespace tandrel {
namespace {

const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // man, woman, girl
const std::string usFlag = "\U0001F1FA\U0001F1F8";
const std::string caFlag = "\U0001F1E8\U0001F1E6";

TEST(CharacterComparison, CountsCharactersAndComparesCanonicalForms) {
    EXPECT_EQ(commonPrefixCount("cafe\u0301 au lait", "caf\u00e9 noir"), 5u);  // "café "
    // The two flags differ as whole characters, so no prefix is shared even though each is two
    // code points.
    EXPECT_EQ(commonPrefixCount(usFlag + "x", caFlag + "x"), 0u);
    // "\r\n" is a single character, unequal to "\r", so only "line" matches.
    EXPECT_EQ(commonPrefixCount("line\r\n", "line\r"), 4u);

    CharacterSequence a("abcxyz");
    CharacterSequence b("abxyz");
    // With the prefix of 2 excluded, "xyz" is the longest suffix that the remaining characters of
    // both texts share.
    EXPECT_EQ(commonSuffixCount(a, b, 2), 3u);
    CharacterSequence c("aaa");
    CharacterSequence d("aaaa");
    // The common suffix never reaches into the common prefix.
    EXPECT_EQ(commonSuffixCount(c, d, commonPrefixCount(c, d)), 0u);

    EXPECT_TRUE(hasCharacterPrefix("caf\u00e9 au lait", "cafe\u0301"));
    EXPECT_TRUE(hasCharacterPrefix("anything", ""));
    // A prefix must end on a character boundary: "e" is not a prefix of "e" followed by a
    // combining accent.
    EXPECT_FALSE(hasCharacterPrefix("e\u0301x", "e"));
    EXPECT_FALSE(hasCharacterPrefix("\r\n", "\r"));
    EXPECT_FALSE(hasCharacterPrefix("ab", "abc"));
    // Dropping removes the canonically equal prefix, counted in characters, and a prefix longer
    // than the text leaves "".
    EXPECT_EQ(droppingCharacters("cafe\u0301 au lait", "caf\u00e9"), " au lait");
    EXPECT_EQ(droppingCharacters("short", "much longer"), "");

    EXPECT_TRUE(canonicallyEqual("\u212B", "\u00C5"));  // the angstrom sign is an A with ring
    EXPECT_FALSE(canonicallyEqual("A", "a"));
    EXPECT_EQ(firstCharacter(family + "x"), family);
    EXPECT_EQ(lastCharacter("ok\r\n"), "\r\n");
    EXPECT_EQ(lastCharacter(""), "");
}

}  // namespace
}  // namespace tandrel
