#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel {

// Transcript text compared and cut in user-perceived characters (extended grapheme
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

// Keeps the user's edits of the displayed text when the recogniser's text changes
// from `previous` to `latest`: the edited span stays while the recogniser changed
// nothing up to its end; otherwise `latest` wins and the edits are dropped.
std::string mergingUserEdits(std::string_view previous, std::string_view displayed, std::string_view latest);

// The part of `newTranscript` that may count as already summarised after a rewrite:
// cut back at least `backOff` characters before the first difference from
// `oldTranscript`, to just after a whitespace character (or to nothing).
std::string reconciliationPrefix(std::string_view oldTranscript, std::string_view newTranscript,
                                 std::size_t backOff = 400);

// Joins text that followed a transcript to a new base: directly when either side of
// the joint is whitespace or the suffix begins with closing punctuation, else with one
// space. The suffix is not trimmed.
std::string appendingTranscriptSuffix(std::string_view suffix, std::string_view base);

}  // namespace tandrel
