#include "Text/CharacterSequence.h"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "Text/CharacterBreaks.h"
#include "Text/CharacterText.h"

namespace tandrel {

namespace {

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The byte length of a start that all three texts share and that ends on a character
// boundary of each: up to there they are the same characters, so a comparison need only
// look at what follows. A boundary depends on the code points before it and the one
// after it, so one whose following code point lies wholly in the shared bytes is
// common to all three.
std::size_t sharedCharacterStart(std::string_view a, std::string_view b, std::string_view c) {
    std::size_t limit = std::min({a.size(), b.size(), c.size()});
    std::size_t shared = 0;
    while (shared < limit && a[shared] == b[shared] && a[shared] == c[shared]) ++shared;
    if (shared == a.size() && shared == b.size() && shared == c.size()) return shared;
    // The start of the code point that reaches the first difference.
    while (shared > 0 && shared < a.size() && (static_cast<unsigned char>(a[shared]) & 0xC0) == 0x80) --shared;
    return CharacterBreaks(a.substr(0, std::min(a.size(), shared + 4))).preceding(shared);
}

}  // namespace

std::string_view firstCharacter(std::string_view text) {
    if (text.empty()) return {};
    return text.substr(0, CharacterBreaks(text).endOfFirst());
}

std::string_view lastCharacter(std::string_view text) {
    if (text.empty()) return {};
    return text.substr(CharacterBreaks(text).startOfLast());
}

CharacterSequence::CharacterSequence(std::string_view text) : text_(text), boundaries_(characterBoundaries(text)) {}

std::string_view CharacterSequence::slice(std::size_t from, std::size_t to) const {
    to = std::min(to, size());
    if (from >= to) return {};
    return text_.substr(boundaries_[from], boundaries_[to] - boundaries_[from]);
}

bool sameCharacter(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // Differently spelled ASCII is never equivalent; anything else may be.
    if (isAscii(a) && isAscii(b)) return false;
    return normalizedNFC(a) == normalizedNFC(b);
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // Only what follows the shared characters can differ.
    std::size_t start = sharedCharacterStart(a, b, b);
    return sameCharacter(a.substr(start), b.substr(start));
}

bool isWhitespaceCharacter(std::string_view character) {
    if (character.empty()) return false;
    UChar32 first = 0;
    int32_t offset = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(character.data()), offset, static_cast<int32_t>(character.size()), first);
    return first >= 0 && u_isUWhiteSpace(first);
}

std::size_t commonPrefixCount(const CharacterSequence& a, const CharacterSequence& b) {
    std::size_t limit = std::min(a.size(), b.size());
    std::size_t count = 0;
    while (count < limit && sameCharacter(a[count], b[count])) ++count;
    return count;
}

std::size_t commonPrefixCount(std::string_view a, std::string_view b) {
    return commonPrefixCount(CharacterSequence(a), CharacterSequence(b));
}

std::size_t commonSuffixCount(const CharacterSequence& a, const CharacterSequence& b, std::size_t excludingPrefix) {
    std::size_t count = 0;
    while (count + excludingPrefix < a.size() && count + excludingPrefix < b.size() &&
           sameCharacter(a[a.size() - 1 - count], b[b.size() - 1 - count])) {
        ++count;
    }
    return count;
}

bool hasCharacterPrefix(std::string_view text, std::string_view prefix) {
    if (prefix.empty()) return true;
    if (text.substr(0, prefix.size()) == prefix) {
        // Byte-equal, but the prefix must also end on a character boundary of the text
        // ("e" is not a prefix of "e\u0301").
        return CharacterBreaks(text).isBoundary(prefix.size());
    }
    CharacterSequence whole(text);
    CharacterSequence start(prefix);
    return commonPrefixCount(whole, start) == start.size();
}

std::string droppingCharacters(std::string_view text, std::string_view prefix) {
    return std::string(CharacterSequence(text).dropping(characterCount(prefix)));
}

}  // namespace tandrel
