#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include <unicode/brkiter.h>
#include <unicode/utext.h>

namespace tandrel {

// A character break iterator over UTF-8 text, for looking at one end of a long text
// without splitting all of it. Offsets are bytes. The text must outlive it.
class CharacterBreaks {
public:
    explicit CharacterBreaks(std::string_view text);
    ~CharacterBreaks();
    CharacterBreaks(const CharacterBreaks&) = delete;
    CharacterBreaks& operator=(const CharacterBreaks&) = delete;

    std::size_t endOfFirst();
    std::size_t startOfLast();
    // The last boundary before `offset` (0 when there is none).
    std::size_t preceding(std::size_t offset);
    // The first boundary after `offset` (the end when there is none).
    std::size_t following(std::size_t offset);
    bool isBoundary(std::size_t offset);

private:
    std::size_t size_;
    std::unique_ptr<icu::BreakIterator> iterator_;
    UText* text_ = nullptr;
};

}  // namespace tandrel
