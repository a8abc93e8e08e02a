/*
 * Splits UTF-8 text into Characters with ICU's root-locale character break iterator, and builds
 * counting, cutting and searching on the resulting list of byte boundaries. It also provides NFC
 * normalisation through ICU's UTF-16 strings. Each helper other than normalizedNFC computes the
 * boundaries afresh on every call.
 */
#include "Text/CharacterText.h"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

namespace tandrel {

std::vector<std::size_t> characterBoundaries(std::string_view text) {
    std::vector<std::size_t> boundaries{0};
    if (text.empty()) return boundaries;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    // If ICU cannot be set up, the whole text counts as a single Character: {0, size}.
    if (U_FAILURE(status) || !iterator) {
        if (utext) utext_close(utext);
        boundaries.push_back(text.size());
        return boundaries;
    }
    iterator->setText(utext, status);
    iterator->first();
    // Each next() after first() is the end of one Character. For "ae" followed by U+0301 (4
    // bytes), this yields {0, 1, 4}, which is two Characters.
    for (int32_t next = iterator->next(); next != icu::BreakIterator::DONE; next = iterator->next()) {
        boundaries.push_back(static_cast<std::size_t>(next));
    }
    utext_close(utext);
    // Keeps the text's end as the last entry even if iteration stopped short of it.
    if (boundaries.back() != text.size()) boundaries.push_back(text.size());
    return boundaries;
}

std::size_t characterCount(std::string_view text) { return characterBoundaries(text).size() - 1; }

std::vector<std::string> splitCharacters(std::string_view text) {
    auto boundaries = characterBoundaries(text);
    std::vector<std::string> characters;
    characters.reserve(boundaries.size() - 1);
    for (std::size_t i = 1; i < boundaries.size(); ++i) {
        characters.emplace_back(text.substr(boundaries[i - 1], boundaries[i] - boundaries[i - 1]));
    }
    return characters;
}

std::string characterPrefix(std::string_view text, std::size_t count) {
    auto boundaries = characterBoundaries(text);
    // Asking for as many Characters as the text has, or more, returns the whole text, because
    // boundaries[count] is then text.size() or count is out of range.
    if (count >= boundaries.size()) return std::string(text);
    return std::string(text.substr(0, boundaries[count]));
}

std::string characterSuffix(std::string_view text, std::size_t from) {
    auto boundaries = characterBoundaries(text);
    // A start at or past the last Character gives an empty string.
    if (from >= boundaries.size()) return {};
    return std::string(text.substr(boundaries[from]));
}

std::optional<std::size_t> characterOffsetOf(std::string_view text, std::string_view needle) {
    std::size_t byteOffset = text.find(needle);
    if (byteOffset == std::string_view::npos) return std::nullopt;
    // With boundaries {0, 1, 4, 5} and a match at byte 2, the loop stops at index 1 because
    // boundaries[2] = 4 > 2. An empty needle matches at 0.
    auto boundaries = characterBoundaries(text);
    std::size_t index = 0;
    // A match that starts inside a Character counts from that Character.
    while (index + 1 < boundaries.size() && boundaries[index + 1] <= byteOffset) ++index;
    return index;
}

std::string normalizedNFC(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    // On any ICU failure the text comes back unchanged, so comparisons fall back to its raw bytes.
    if (U_FAILURE(status)) return std::string(text);
    icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString result = normalizer->normalize(source, status);
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    result.toUTF8String(out);
    return out;
}

}  // namespace tandrel
