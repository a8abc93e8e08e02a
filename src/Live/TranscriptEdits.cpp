#include "Live/TranscriptEdits.h"

#include <algorithm>
#include <vector>

#include "Text/CharacterBreaks.h"
#include "Text/CharacterSequence.h"

namespace tandrel {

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

}  // namespace tandrel
