#include "Transcription/TranscriptEdits.h"

#include <algorithm>
#include <array>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include "Text/CharacterText.h"

namespace tandrel {

namespace {

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isClosingMark(std::string_view character) {
    static constexpr std::array<std::string_view, 8> marks = {",", ".", "!", "?", ";", ":", ")", "\u2026"};
    return std::find(marks.begin(), marks.end(), character) != marks.end();
}

// A character break iterator over UTF-8 text, for looking at one end of a long text
// without splitting all of it.
class CharacterBreaks {
public:
    explicit CharacterBreaks(std::string_view text) : size_(text.size()) {
        UErrorCode status = U_ZERO_ERROR;
        iterator_.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        text_ = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
        if (U_SUCCESS(status) && iterator_) iterator_->setText(text_, status);
        if (U_FAILURE(status)) iterator_.reset();
    }
    ~CharacterBreaks() {
        if (text_) utext_close(text_);
    }
    CharacterBreaks(const CharacterBreaks&) = delete;
    CharacterBreaks& operator=(const CharacterBreaks&) = delete;

    std::size_t endOfFirst() {
        if (!iterator_) return size_;
        iterator_->first();
        int32_t next = iterator_->next();
        return next == icu::BreakIterator::DONE ? size_ : static_cast<std::size_t>(next);
    }
    std::size_t startOfLast() {
        if (!iterator_) return 0;
        iterator_->last();
        int32_t previous = iterator_->previous();
        return previous == icu::BreakIterator::DONE ? 0 : static_cast<std::size_t>(previous);
    }
    // The last boundary before `offset` (0 when there is none).
    std::size_t preceding(std::size_t offset) {
        if (!iterator_ || offset == 0) return 0;
        int32_t boundary = iterator_->preceding(static_cast<int32_t>(offset));
        return boundary == icu::BreakIterator::DONE ? 0 : static_cast<std::size_t>(boundary);
    }
    // The first boundary after `offset` (the end when there is none).
    std::size_t following(std::size_t offset) {
        if (!iterator_ || offset >= size_) return size_;
        int32_t boundary = iterator_->following(static_cast<int32_t>(offset));
        return boundary == icu::BreakIterator::DONE ? size_ : static_cast<std::size_t>(boundary);
    }
    bool isBoundary(std::size_t offset) {
        if (offset == 0 || offset == size_) return true;
        return iterator_ && iterator_->isBoundary(static_cast<int32_t>(offset));
    }

private:
    std::size_t size_;
    std::unique_ptr<icu::BreakIterator> iterator_;
    UText* text_ = nullptr;
};

}  // namespace

namespace {

// The byte length of a start that all three texts share and that ends on a character
// boundary of each: up to there they are the same characters, so the merge need only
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

namespace {

// Where two texts stop (or, from the end, start) agreeing character by character, as
// byte offsets into each. Stretches of identical bytes are skipped at memory speed and
// characters are only looked at where the bytes differ, so the cost of a long text
// that agrees almost everywhere stays that of a memory comparison.
class CharacterAlignment {
public:
    CharacterAlignment(std::string_view a, std::string_view b) : a_(a), b_(b), aBreaks_(a), bBreaks_(b) {}

    struct Offsets {
        std::size_t a = 0;
        std::size_t b = 0;
    };

    // The end of the longest common start. Keeps where the two spell an equal character
    // differently, so that `inB` can map offsets inside the common start.
    Offsets commonStart() {
        Offsets at;
        anchors_ = {at};
        for (;;) {
            auto [aEnd, bEnd] = std::mismatch(a_.begin() + static_cast<std::ptrdiff_t>(at.a), a_.end(),
                                              b_.begin() + static_cast<std::ptrdiff_t>(at.b), b_.end());
            Offsets candidate{static_cast<std::size_t>(aEnd - a_.begin()), static_cast<std::size_t>(bEnd - b_.begin())};
            // Back to a boundary of both: the same bytes before it, so the same characters.
            while (candidate.a > at.a && !(aBreaks_.isBoundary(candidate.a) && bBreaks_.isBoundary(candidate.b))) {
                auto previous = std::max(aBreaks_.preceding(candidate.a), at.a);
                candidate.b -= candidate.a - previous;
                candidate.a = previous;
            }
            at = candidate;
            if (at.a == a_.size() || at.b == b_.size()) return at;
            Offsets next{aBreaks_.following(at.a), bBreaks_.following(at.b)};
            if (!sameCharacter(a_.substr(at.a, next.a - at.a), b_.substr(at.b, next.b - at.b))) return at;
            at = next;
            anchors_.push_back(at);
        }
    }

    // The start of the longest common end that begins at or after `floor` in each text.
    Offsets commonEnd(Offsets floor) {
        Offsets at{a_.size(), b_.size()};
        for (;;) {
            std::size_t limit = std::min(at.a - floor.a, at.b - floor.b);
            std::size_t run = 0;
            while (run < limit && a_[at.a - 1 - run] == b_[at.b - 1 - run]) ++run;
            Offsets candidate{at.a - run, at.b - run};
            // On to a boundary of both: the same bytes after it, so the same characters.
            while (candidate.a < at.a && !(aBreaks_.isBoundary(candidate.a) && bBreaks_.isBoundary(candidate.b))) {
                auto next = std::min(aBreaks_.following(candidate.a), at.a);
                candidate.b += next - candidate.a;
                candidate.a = next;
            }
            at = candidate;
            if (at.a <= floor.a || at.b <= floor.b) return at;
            Offsets previous{aBreaks_.preceding(at.a), bBreaks_.preceding(at.b)};
            if (previous.a < floor.a || previous.b < floor.b) return at;
            if (!sameCharacter(a_.substr(previous.a, at.a - previous.a), b_.substr(previous.b, at.b - previous.b))) {
                return at;
            }
            at = previous;
        }
    }

    // The offset in b of a character boundary of a inside the last common start.
    std::size_t inB(std::size_t aOffset) const {
        auto anchor = std::upper_bound(anchors_.begin(), anchors_.end(), aOffset,
                                       [](std::size_t offset, const Offsets& o) { return offset < o.a; });
        --anchor;
        return anchor->b + (aOffset - anchor->a);
    }

private:
    std::string_view a_;
    std::string_view b_;
    CharacterBreaks aBreaks_;
    CharacterBreaks bBreaks_;
    std::vector<Offsets> anchors_;
};

}  // namespace

std::string mergingUserEdits(std::string_view previous, std::string_view displayed, std::string_view latest) {
    if (previous == displayed) return std::string(latest);
    CharacterAlignment edit(previous, displayed);
    auto start = edit.commonStart();  // p
    if (start.a == previous.size() && start.b == displayed.size()) return std::string(latest);
    auto end = edit.commonEnd(start);  // the user replaced previous[p, e) by displayed[p, |d| - s)
    CharacterAlignment recognised(previous, latest);
    auto agreed = recognised.commonStart();            // q
    if (agreed.a < end.a) return std::string(latest);  // the recogniser revised the edited span
    std::string merged(latest.substr(0, recognised.inB(start.a)));
    merged += displayed.substr(start.b, end.b - start.b);
    merged += latest.substr(recognised.inB(end.a));
    return merged;
}

std::string reconciliationPrefix(std::string_view oldTranscript, std::string_view newTranscript, std::size_t backOff) {
    CharacterSequence n(newTranscript);
    std::size_t agreed = commonPrefixCount(CharacterSequence(oldTranscript), n);
    std::size_t position = agreed < backOff ? 0 : agreed - backOff;
    while (position > 0 && !isWhitespaceCharacter(n[position - 1])) --position;
    return std::string(n.prefix(position));
}

std::string appendingTranscriptSuffix(std::string_view suffix, std::string_view base) {
    if (suffix.empty()) return std::string(base);
    if (base.empty()) return std::string(suffix);
    std::string_view last = lastCharacter(base);
    std::string_view first = firstCharacter(suffix);
    std::string joined(base);
    if (!isWhitespaceCharacter(last) && !isWhitespaceCharacter(first) && !isClosingMark(first)) joined += ' ';
    joined += suffix;
    return joined;
}

}  // namespace tandrel
