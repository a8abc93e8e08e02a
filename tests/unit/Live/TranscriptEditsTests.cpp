/*
 * Tests mergingUserEdits and reconciliationPrefix. The first carries the user's edits of a
 * displayed transcript into the recogniser's newer text. The second returns the start of an old
 * transcript that ends just after whitespace, at least 400 characters before where a new one first
 * differs. Hand-written cases cover edits at the start, middle and end, spans the recogniser
 * revised, and characters spelled with several code points. Two randomised tests with fixed seeds
 * check invariants and agreement with a character-by-character reference built on
 * CharacterSequence.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Live/TranscriptEdits.h"
#include "Text/CharacterSequence.h"
#include "Text/CharacterText.h"

using namespace tandrel;

namespace {

// Each of these is one user-perceived character made of several code points; the two families
// differ only in their last member.
const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // man, woman, girl
const std::string familyWithBoy = "\U0001F468\u200D\U0001F469\u200D\U0001F466";
const std::string usFlag = "\U0001F1FA\U0001F1F8";
const std::string caFlag = "\U0001F1E8\U0001F1E6";

}  // namespace

TEST(MergingUserEdits, KeepsEditsTheRecogniserDidNotRevise) {
    struct Case {
        const char* label;
        std::string previous, displayed, latest, expected;
    };
    // "replaced word, recogniser appends": the edit of "noon" lies in text latest still has, so it
    // stays and " today" follows. "recogniser revised the edited span": "meet" changed, so latest
    // wins. The precomposed é equals e plus a combining accent as a character, so it is no edit
    // and latest passes through.
    const std::vector<Case> cases = {
        {"replaced word, recogniser appends", "we meet at noon", "we meet at 12:00", "we meet at noon today",
         "we meet at 12:00 today"},
        {"replaced word in the middle", "the quick brown fox", "the slow brown fox", "the quick brown fox jumps",
         "the slow brown fox jumps"},
        {"recogniser revised the edited span", "we meet at noon", "we meet at 12:00", "we met at noon",
         "we met at noon"},
        {"no edits", "hello", "hello", "hello there", "hello there"},
        {"text typed before the first result", "", "Note:", "hello", "Note:hello"},
        {"trailing edit", "hello", "hello world", "hello there", "hello world there"},
        {"deleted leading filler", "um hello there", "hello there", "um hello there friend", "hello there friend"},
        {"precomposed edit equals decomposed source", "cafe\u0301", "caf\u00e9", "cafe\u0301 noir", "cafe\u0301 noir"},
        {"accent added right where the texts part", "cafe x", "cafe\u0301 x", "cafe xy", "cafe\u0301 xy"},
        {"edit after a long shared start", "one two three four", "one two three 4", "one two three four five",
         "one two three 4 five"},
        {"accents added by the user", "resume", "re\u0301sume\u0301", "resume today", "re\u0301sume\u0301 today"},
        {"flag replaced", "go " + usFlag, "go " + caFlag, "go " + usFlag + " now", "go " + caFlag + " now"},
        {"flag pair is one character each", usFlag + caFlag, caFlag + caFlag, usFlag + caFlag + " eh",
         caFlag + caFlag + " eh"},
        {"ZWJ emoji replaced", "family " + family + " here", "family " + familyWithBoy + " here",
         "family " + family + " here now", "family " + familyWithBoy + " here now"},
        {"CRLF stays one character", "line one\r\nline two", "line one\r\nline 2", "line one\r\nline two three",
         "line one\r\nline 2 three"},
        {"CR of a CRLF kept alone", "a\r\nb", "a\rb", "a\r\nb c", "a\rb c"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mergingUserEdits(c.previous, c.displayed, c.latest), c.expected) << c.label;
    }
}

TEST(MergingUserEdits, RandomTextsKeepTheLatestTextOrATrailingEdit) {
    // Pieces that stress character boundaries; the edits begin with an ASCII letter or
    // space, which always starts a new character.
    const std::vector<std::string> pieces = {
        "a",    "b",  " ",    "e\u0301", "\u00e9", usFlag,   caFlag,
        "\r\n", "\n", family, ".",       "\u2026", "\u4e2d", "\U0001F44D\U0001F3FD"};
    const std::vector<std::string> starters = {"x", " ", "Q"};
    // A fixed seed keeps every round reproducible.
    std::mt19937 random(20261214);
    auto text = [&](std::size_t maxPieces) {
        std::string out;
        // Between zero and maxPieces pieces, each picked uniformly.
        std::size_t count = random() % (maxPieces + 1);
        for (std::size_t i = 0; i < count; ++i) out += pieces[random() % pieces.size()];
        return out;
    };
    for (int round = 0; round < 500; ++round) {
        auto previous = text(12);
        auto latest = text(16);
        // An unedited display must give back latest exactly, whatever latest is.
        EXPECT_EQ(mergingUserEdits(previous, previous, latest), latest) << previous << " | " << latest;

        auto edit = starters[random() % starters.size()] + text(5);
        auto appended = starters[random() % starters.size()] + text(5);
        // An edit placed after the old text survives the recogniser appending its own text at the
        // same point, and the edit comes first.
        EXPECT_EQ(mergingUserEdits(previous, previous + edit, previous + appended), previous + edit + appended)
            << previous << " | " << edit << " | " << appended;
    }
}

// The merge as defined, counted in characters over the whole texts: the fast merge
// must give the same result for edits anywhere, however the texts spell their characters.
TEST(MergingUserEdits, AgreesWithTheCharacterByCharacterDefinition) {
    // p is the shared start of previous and displayed, and s is the length of their shared end, so
    // previous's characters from p to e are the span the user replaced. If latest no longer begins
    // with previous up to e, the recogniser revised that span and latest wins.
    auto reference = [](const std::string& previous, const std::string& displayed, const std::string& latest) {
        CharacterSequence a(previous);
        CharacterSequence d(displayed);
        CharacterSequence n(latest);
        std::size_t p = commonPrefixCount(a, d);
        if (p == a.size() && p == d.size()) return latest;
        std::size_t s = commonSuffixCount(a, d, p);
        std::size_t e = a.size() - s;
        if (commonPrefixCount(a, n) < e) return latest;
        // For "we meet at noon" shown as "we meet at 12:00" with latest "we meet at noon today": p
        // is 11, s is 0 and e is 15, giving "we meet at " + "12:00" + " today".
        return std::string(n.prefix(p)) + std::string(d.slice(p, d.size() - s)) + std::string(n.dropping(e));
    };
    // Lone combining marks, a lone regional indicator, lone CR and LF, and a lone ZWJ join with
    // their neighbours, so piece edges often fall inside a character.
    const std::vector<std::string> pieces = {"a",      "b",    " ",      "e\u0301",    "\u00e9", "e",
                                             "\u0301", usFlag, caFlag,   "\U0001F1FA", "\r\n",   "\r",
                                             "\n",     family, "\u200D", "\u4e2d",     "ab"};
    std::mt19937 random(20261215);
    auto text = [&](std::size_t maxPieces) {
        std::string out;
        std::size_t count = random() % (maxPieces + 1);
        for (std::size_t i = 0; i < count; ++i) out += pieces[random() % pieces.size()];
        return out;
    };
    for (int round = 0; round < 3000; ++round) {
        auto head = text(6);
        auto middle = text(3);
        auto tail = text(6);
        // previous and displayed share head and tail and differ only in the middle.
        auto previous = head + middle + tail;
        auto displayed = head + text(3) + tail;
        // Latest is usually previous with text appended, sometimes unrelated. Sometimes it keeps
        // head and tail around a new middle, so the revised-span branch is reached as well.
        auto latest = (random() % 4 == 0) ? text(10) : previous + text(4);
        if (random() % 5 == 0) latest = head + text(2) + tail + text(2);
        EXPECT_EQ(mergingUserEdits(previous, displayed, latest), reference(previous, displayed, latest))
            << "previous " << previous << " | displayed " << displayed << " | latest " << latest;
    }
}

TEST(ReconciliationPrefix, CutsBackToAWordBoundaryBeforeTheDifference) {
    // Repeated "word " puts a space at every fifth character.
    std::string words;
    while (characterCount(words) < 2000) words += "word ";
    // The recogniser rewrote the word starting at character 1000.
    std::string rewritten = words.substr(0, 1000) + "WORD " + words.substr(1005);

    auto prefix = reconciliationPrefix(words, rewritten);
    EXPECT_EQ(characterCount(prefix), 600u);  // 1000 - 400, just after a space
    EXPECT_EQ(prefix.back(), ' ');
    // The prefix is also a prefix of the rewritten text.
    EXPECT_EQ(rewritten.substr(0, prefix.size()), prefix);

    // A difference inside a word: back to just after the whitespace before the target.
    std::string midWord = words.substr(0, 1002) + "X" + words.substr(1003);
    EXPECT_EQ(characterCount(reconciliationPrefix(words, midWord)), 600u);

    // An empty old text, or a difference within the first 400 characters, gives an empty prefix.
    EXPECT_EQ(reconciliationPrefix("", "anything"), "");
    EXPECT_EQ(reconciliationPrefix("short text", "short test"), "");
    // No whitespace at all before the target: nothing counts as summarised.
    std::string unbroken(900, 'a');
    EXPECT_EQ(reconciliationPrefix(unbroken + "b", unbroken + "c"), "");
    // Characters, not bytes: 500 accented letters then a space count as 501.
    std::string accented;
    for (int i = 0; i < 500; ++i) accented += "e\u0301";
    accented += " ";
    auto longer = accented + std::string(500, 'z');
    // The space is character 501 and the difference is at character 1001, so the target is 601 and
    // the cut falls just after that space; counted in bytes, it would not.
    EXPECT_EQ(reconciliationPrefix(longer + "1", longer + "2"), accented);
}
