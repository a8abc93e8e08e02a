#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel {

// Text compared and cut in user-perceived characters (extended grapheme
// clusters); two characters are the same when they are canonically equivalent, so an
// "é" typed precomposed matches the recogniser's decomposed one.

// The characters of a UTF-8 text, each a view into it. The text must outlive it.
class CharacterSequence {
public:
    explicit CharacterSequence(std::string_view text);

    std::size_t size() const { return boundaries_.size() - 1; }
    std::string_view operator[](std::size_t index) const {
        return text_.substr(boundaries_[index], boundaries_[index + 1] - boundaries_[index]);
    }
    // Characters [from, to), clamped to the end.
    std::string_view slice(std::size_t from, std::size_t to) const;
    std::string_view prefix(std::size_t count) const { return slice(0, count); }
    std::string_view dropping(std::size_t count) const { return slice(count, size()); }

private:
    std::string_view text_;
    std::vector<std::size_t> boundaries_;
};

// The first and last characters of a text (empty for an empty text).
std::string_view firstCharacter(std::string_view text);
std::string_view lastCharacter(std::string_view text);

bool sameCharacter(std::string_view a, std::string_view b);
// Canonical equivalence of whole texts.
bool canonicallyEqual(std::string_view a, std::string_view b);
// Whether the character's first code point is Unicode white space (newlines included).
bool isWhitespaceCharacter(std::string_view character);

// Leading characters on which both agree.
std::size_t commonPrefixCount(const CharacterSequence& a, const CharacterSequence& b);
std::size_t commonPrefixCount(std::string_view a, std::string_view b);
// Trailing characters on which both agree, never reaching into the first
// `excludingPrefix` characters of either.
std::size_t commonSuffixCount(const CharacterSequence& a, const CharacterSequence& b, std::size_t excludingPrefix);

// Whether `text` begins with all of `prefix`, character by character.
bool hasCharacterPrefix(std::string_view text, std::string_view prefix);
// `text` without as many leading characters as `prefix` has.
std::string droppingCharacters(std::string_view text, std::string_view prefix);

}  // namespace tandrel
