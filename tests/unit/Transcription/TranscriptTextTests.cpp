/*
 * Table-driven checks of the transcript text helpers: joining phrases, appending suffixes,
 * splitting glossary terms, parsing and applying correction rules, and normalising. Each row
 * streams its inputs into the failure message, so a broken row names itself. Correction rows run
 * through the one-shot applyingCorrections call and through one CompiledCorrections applied twice.
 * Both paths must agree, and a compiled set must give the same result when reused.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Transcription/TranscriptText.h"
#include "Transcription/TranscriptionError.h"

using namespace tandrel;

TEST(AppendingTranscript, JoinsPhrasesByTheSpacingRules) {
    struct Case {
        std::string gathered;
        std::string phrase;
        std::string expected;
    };
    // The phrase is trimmed, and a blank one changes nothing. No space is added after trailing
    // whitespace, including a no-break space. Closing punctuation and the ellipsis attach
    // directly, while opening brackets, quotes and dashes get a space.
    const std::vector<Case> cases = {
        {"", "  hello  ", "hello"},
        {"", " \n\t", ""},
        {"kept", "   \n", "kept"},
        {"hello", "world", "hello world"},
        {"hello ", "world", "hello world"},
        {"hello\n", "world", "hello\nworld"},
        {"hello", ", world", "hello, world"},
        {"hello", ". Next", "hello. Next"},
        {"hello", "!", "hello!"},
        {"hello", "?", "hello?"},
        {"hello", "; x", "hello; x"},
        {"hello", ": x", "hello: x"},
        {"(aside", ") x", "(aside) x"},
        {"wait", "\u2026 then", "wait\u2026 then"},
        {"hello", "(aside)", "hello (aside)"},
        {"hello", "\"quoted\"", "hello \"quoted\""},
        {"hello", "- dash", "hello - dash"},
        {"hello", "\u2014 dash", "hello \u2014 dash"},
        // A full stop with a combining mark is another character, not closing punctuation.
        {"hello", ".\u0301x", "hello .\u0301x"},
        {"caf\u00e9", "\u00e9t\u00e9", "caf\u00e9 \u00e9t\u00e9"},
        {"hello\u00a0", "world", "hello\u00a0world"},
        {"emoji \U0001F44D\U0001F3FD", "next", "emoji \U0001F44D\U0001F3FD next"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(appendingTranscript(c.gathered, c.phrase), c.expected)
            << "[" << c.gathered << "] + [" << c.phrase << "]";
    }
}

// Only the joining space is decided here, because the suffix itself is never trimmed; a base
// ending in \r\n counts as ending in whitespace.
TEST(AppendingTranscriptSuffix, JoinsBySpacingAndClosingPunctuation) {
    struct Case {
        std::string suffix, base, expected;
    };
    const std::vector<Case> cases = {
        {"", "base", "base"},
        {"tail", "", "tail"},
        {"tail", "base", "base tail"},
        {" tail", "base", "base tail"},
        {"tail", "base ", "base tail"},
        {"\ntail", "base", "base\ntail"},
        {"tail", "base\r\n", "base\r\ntail"},
        {", tail", "base", "base, tail"},
        {". Tail", "base", "base. Tail"},
        {"\u2026 tail", "base", "base\u2026 tail"},
        {") tail", "(base", "(base) tail"},
        {"(tail", "base", "base (tail"},
        {"\"tail\"", "base", "base \"tail\""},
        {".\u0301", "base", "base .\u0301"},
        {"tail  ", "base", "base tail  "},  // the suffix is not trimmed
    };
    for (const auto& c : cases) {
        EXPECT_EQ(appendingTranscriptSuffix(c.suffix, c.base), c.expected) << "[" << c.base << "]+[" << c.suffix << "]";
    }
}

TEST(GlossaryTerms, SplitsAtEveryNewlineKindAndDropsBlankLines) {
    const std::vector<std::string> expected = {"Tandrel", "PulseAudio", "Tandrel"};
    // Each separator is doubled once and followed by a space-only line, so every newline kind must
    // both split the text and leave blank lines to drop. Terms are trimmed, and the repeated
    // Tandrel is kept.
    for (std::string separator : {"\n", "\r", "\r\n", "\v", "\f", "\u0085", "\u2028", "\u2029"}) {
        auto text =
            "  Tandrel " + separator + separator + "\tPulseAudio" + separator + " " + separator + "Tandrel" + separator;
        EXPECT_EQ(glossaryTerms(text), expected)
            << "separator U+" << std::hex << static_cast<int>(static_cast<unsigned char>(separator.back()));
    }
    EXPECT_TRUE(glossaryTerms("\n \n\t\r\n").empty());
    EXPECT_TRUE(glossaryTerms("").empty());
}

TEST(GlossaryCorrection, ParsesRuleLines) {
    struct Case {
        std::string line;
        std::optional<GlossaryCorrection> expected;
    };
    // A line needs exactly one separator, -> or U+2192, with text on both sides after trimming.
    // When one of each kind appears, the line splits at -> and the arrow stays in the target. Two
    // of one kind, or a spaced - >, makes the line invalid.
    const std::vector<Case> cases = {
        {"tan drell -> Tandrel", GlossaryCorrection{"tan drell", "Tandrel"}},
        {"tan drell\u2192Tandrel", GlossaryCorrection{"tan drell", "Tandrel"}},
        {"  a \u2192  b  ", GlossaryCorrection{"a", "b"}},
        {"left -> right \u2192 arrow", GlossaryCorrection{"left", "right \u2192 arrow"}},
        {"a -> b -> c", std::nullopt},
        {"a \u2192 b \u2192 c", std::nullopt},
        {"no separator", std::nullopt},
        {" -> b", std::nullopt},
        {"a ->  ", std::nullopt},
        {"", std::nullopt},
        {"a - > b", std::nullopt},
    };
    for (auto& c : cases) EXPECT_EQ(GlossaryCorrection::parse(c.line), c.expected) << c.line;
}

TEST(ApplyingCorrections, ReplacesWholeLiteralMatchesWithoutRegardToCase) {
    struct Case {
        std::string rules;
        std::string text;
        std::string expected;
    };
    // Matching folds case fully, so ß matches SS, and it counts only where no letter or digit
    // touches the source; underscore and hyphen do not protect a word. Both sides are literal, so
    // regex characters and $ or backslash sequences mean nothing. Rules run in order on the
    // previous output, so one -> two then two -> three yields three three, and unparsable lines
    // are skipped.
    const std::vector<Case> cases = {
        {"", "unchanged text", "unchanged text"},
        {"not a rule", "unchanged text", "unchanged text"},
        {"tandrel -> Tandrel", "TANDREL and tandrel, TanDrel.", "Tandrel and Tandrel, Tandrel."},
        // Letters or digits directly around the source protect the word.
        {"cat -> dog", "cat concat cats 2cat cat2 cat", "dog concat cats 2cat cat2 dog"},
        {"cat -> dog", "(cat) 'cat' \"cat\"-cat_cat", "(dog) 'dog' \"dog\"-dog_dog"},
        {"stra\u00dfe -> Road", "STRASSE stra\u00dfe Stra\u00dfe", "Road Road Road"},
        {"\u00e9t\u00e9 -> summer", "\u00c9T\u00c9 \u00e9t\u00e9x", "summer \u00e9t\u00e9x"},
        {"c++ -> C plus plus", "I like c++ and C++.", "I like C plus plus and C plus plus."},
        {"a.b -> X", "a.b axb", "X axb"},
        {"[x] -> Y", "[x] x", "Y x"},
        {"(?i) -> Z", "(?i) i", "Z i"},
        {"\\E -> slash", "\\E E", "slash E"},
        {"price -> $9 \\1 \\\\", "price", "$9 \\1 \\\\"},
        {"one -> two\ntwo -> three", "one two", "three three"},
        {"one -> two\r\nbad line\u2028two \u2192 three", "one", "three"},
        {"aa -> b", "aaa aa", "aaa b"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(applyingCorrections(c.text, c.rules), c.expected) << c.rules << " | " << c.text;
        // Compiled once and applied again: the same result every time.
        CompiledCorrections compiled(c.rules);
        EXPECT_EQ(compiled.apply(c.text), c.expected) << c.rules << " | " << c.text;
        EXPECT_EQ(compiled.apply(c.text), c.expected) << c.rules << " | " << c.text;
    }
}

TEST(CompiledCorrections, CompilingStopsWhenAskedTo) {
    std::string rules;
    for (int i = 0; i < 50; ++i) rules += "word" + std::to_string(i) + " -> W\n";
    EXPECT_EQ(CompiledCorrections(rules).ruleCount(), 50u);
    // A token whose stop was requested before construction makes compiling throw
    // TranscriptionCancelled rather than return a partial set.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(CompiledCorrections(rules, stop.get_token()), TranscriptionCancelled);
}

TEST(NormalizeTranscript, CollapsesWhitespaceTrimsThenCorrects) {
    EXPECT_EQ(normalizeTranscript("  hello\t\tworld \n\n again  ", ""), "hello world again");
    // Runs of whitespace, no-break spaces and U+2028 collapse to one space before corrections run,
    // so the rule one two matches text written with two no-break spaces.
    EXPECT_EQ(normalizeTranscript("\u2028one\u00a0\u00a0two ", "one two -> three"), "three");
    EXPECT_EQ(normalizeTranscript(" \n ", "x -> y"), "");
}
