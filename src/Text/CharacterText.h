#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel {

// Text measured in Characters (extended grapheme clusters) of UTF-8 strings, the
// unit in which the logic counts and cuts text: every position the insertion logic
// reads from or writes to a field, and the lengths of transcripts.

// Byte offsets of every Character boundary: 0, ..., text.size() (just {0} when empty).
std::vector<std::size_t> characterBoundaries(std::string_view text);
std::size_t characterCount(std::string_view text);
std::vector<std::string> splitCharacters(std::string_view text);
// The first `count` Characters, and the rest after them (all or nothing beyond the end).
std::string characterPrefix(std::string_view text, std::size_t count);
std::string characterSuffix(std::string_view text, std::size_t from);
// Character offset where `needle` first occurs in `text` (literal, case-sensitive).
std::optional<std::size_t> characterOffsetOf(std::string_view text, std::string_view needle);
// Canonical composition, the form in which the logic compares texts.
std::string normalizedNFC(std::string_view text);

}  // namespace tandrel
