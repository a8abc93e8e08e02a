/*
 * Transcript text handling: joining phrases, trimming and splitting by Unicode rules, reading
 * glossary and correction lines, and applying correction rules. Each function converts UTF-8 to an
 * ICU UnicodeString, walks it by code point rather than by UTF-16 unit, and converts back.
 * Correction text flows from splitLines through splitCorrectionLine and GlossaryCorrection::parse
 * into CompiledCorrections, which compiles each rule into a case-insensitive literal regular
 * expression once. apply then runs those rules in order over a text, and normalizeTranscript
 * collapses and trims whitespace before handing its result to a compiled set.
 */
#include "Transcription/TranscriptText.h"

#include <algorithm>
#include <array>
#include <memory>

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "Text/CharacterSequence.h"
#include "Transcription/TranscriptionError.h"

namespace tandrel {

namespace {

icu::UnicodeString toUnicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Moves both ends inward one code point at a time, so a surrogate pair is never split.
// All-whitespace or empty input leaves start equal to end and gives an empty string.
icu::UnicodeString trimmed(const icu::UnicodeString& text) {
    int32_t start = 0;
    int32_t end = text.length();
    while (start < end && u_isUWhiteSpace(text.char32At(start))) start = text.moveIndex32(start, 1);
    while (end > start) {
        // Steps back from the end to the start of the previous code point, which is then tested
        // before `end` moves onto it.
        int32_t previous = text.moveIndex32(end, -1);
        if (!u_isUWhiteSpace(text.char32At(previous))) break;
        end = previous;
    }
    return icu::UnicodeString(text, start, end - start);  // a copy: callers pass temporaries
}

// LF, VT, FF, CR, NEL, LS and PS; splitLines treats CR followed by LF as one break.
bool isNewline(char32_t c) {
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Compares the whole first character of a suffix, so a multi-byte character such as the ellipsis
// matches as one entry.
bool isClosingMark(std::string_view character) {
    static constexpr std::array<std::string_view, 8> marks = {",", ".", "!", "?", ";", ":", ")", "\u2026"};
    return std::find(marks.begin(), marks.end(), character) != marks.end();
}

// Quotes every ASCII punctuation character so the source matches literally.
icu::UnicodeString escapedPattern(const icu::UnicodeString& source) {
    icu::UnicodeString escaped;
    // Only ASCII punctuation and symbols get a backslash; letters, digits, spaces and non-ASCII
    // characters pass unchanged, e.g. "C++ (beta)" becomes "C\+\+ \(beta\)".
    for (int32_t i = 0; i < source.length(); i = source.moveIndex32(i, 1)) {
        UChar32 c = source.char32At(i);
        if (c < 0x80 && !u_isalnum(c) && c != ' ') escaped.append(u'\\');
        escaped.append(c);
    }
    return escaped;
}

}  // namespace

std::string trimmingWhitespace(std::string_view text) { return toUtf8(trimmed(toUnicode(text))); }

// Base "Hello" with suffix "world" gives "Hello world", with ", there" gives "Hello, there", and
// base "Hello " with "world" gives "Hello world" with no added space. An empty side returns the
// other side unchanged.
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

// The phrase is trimmed first, so a blank phrase becomes empty and the gathered text comes back as
// it was.
std::string appendingTranscript(std::string_view gathered, std::string_view phrase) {
    return appendingTranscriptSuffix(trimmingWhitespace(phrase), gathered);
}

// Each newline ends one line, so "a\r\nb" gives "a" and "b", "a\n" gives "a" and a final empty
// line, and empty text gives one empty line.
std::vector<std::string> splitLines(std::string_view text) {
    auto unicode = toUnicode(text);
    std::vector<std::string> lines;
    int32_t lineStart = 0;
    int32_t i = 0;
    while (i < unicode.length()) {
        UChar32 c = unicode.char32At(i);
        int32_t next = unicode.moveIndex32(i, 1);
        if (isNewline(static_cast<char32_t>(c))) {
            lines.push_back(toUtf8(unicode.tempSubStringBetween(lineStart, i)));
            // Consumes the LF of a CR LF pair so that the pair yields one break, not an extra
            // empty line.
            if (c == 0x0D && next < unicode.length() && unicode.charAt(next) == 0x0A) ++next;
            lineStart = next;
        }
        i = next;
    }
    // The text after the last break is always pushed, even when empty.
    lines.push_back(toUtf8(unicode.tempSubStringBetween(lineStart, unicode.length())));
    return lines;
}

std::vector<std::string> glossaryTerms(std::string_view glossaryText) {
    std::vector<std::string> terms;
    for (auto& line : splitLines(glossaryText)) {
        auto term = trimmingWhitespace(line);
        if (!term.empty()) terms.push_back(std::move(term));
    }
    return terms;
}

std::optional<CorrectionLineParts> splitCorrectionLine(std::string_view line) {
    // When "->" occurs anywhere, the arrow character is ordinary text: "a -> b → c" gives "a" and
    // "b → c". The arrow is only the separator in lines without "->".
    const std::string_view separator = line.find("->") != std::string_view::npos ? "->" : "\u2192";
    auto first = line.find(separator);
    if (first == std::string_view::npos) return std::nullopt;
    auto rest = line.substr(first + separator.size());
    // A second separator makes the line ambiguous, so "a -> b -> c" gives nothing rather than
    // guessing a split.
    if (rest.find(separator) != std::string_view::npos) return std::nullopt;
    return CorrectionLineParts{.source = trimmingWhitespace(line.substr(0, first)),
                               .replacement = trimmingWhitespace(rest)};
}

std::optional<GlossaryCorrection> GlossaryCorrection::parse(std::string_view line) {
    auto parts = splitCorrectionLine(line);
    // Lines with a separator but a blank side, such as "-> x", are dropped along with lines that
    // have no separator.
    if (!parts || parts->source.empty() || parts->replacement.empty()) return std::nullopt;
    return GlossaryCorrection{std::move(parts->source), std::move(parts->replacement)};
}

std::vector<GlossaryCorrection> parseCorrections(std::string_view correctionsText) {
    std::vector<GlossaryCorrection> rules;
    for (auto& line : splitLines(correctionsText)) {
        if (auto rule = GlossaryCorrection::parse(line)) rules.push_back(std::move(*rule));
    }
    return rules;
}

struct CompiledCorrections::Rule {
    std::unique_ptr<icu::RegexPattern> pattern;
    icu::UnicodeString replacement;
};

// Wraps each escaped source in a lookbehind and lookahead that reject an adjacent letter or
// number, so the rule "cat" leaves "concatenate" alone while still matching "Cat," or "(cat)".
CompiledCorrections::CompiledCorrections(std::string_view correctionsText, std::stop_token stop) {
    for (auto& rule : parseCorrections(correctionsText)) {
        // Checked before each rule is compiled, so cancellation can abandon a partly built set and
        // throw.
        if (stop.stop_requested()) throw TranscriptionCancelled();
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString pattern(u"(?<![\\p{L}\\p{N}])");
        pattern.append(escapedPattern(toUnicode(rule.source)));
        pattern.append(u"(?![\\p{L}\\p{N}])");
        std::unique_ptr<icu::RegexPattern> compiled(
            icu::RegexPattern::compile(pattern, UREGEX_CASE_INSENSITIVE, status));
        if (U_FAILURE(status)) continue;  // cannot happen for an escaped literal; such a rule would match nothing
        rules_.push_back(std::make_unique<Rule>(Rule{std::move(compiled), toUnicode(rule.replacement)}));
    }
}

CompiledCorrections::~CompiledCorrections() = default;

std::size_t CompiledCorrections::ruleCount() const { return rules_.size(); }

// Each rule runs over the output of the previous one, so a later rule can match text that an
// earlier replacement put in.
std::string CompiledCorrections::apply(std::string_view text) const {
    if (rules_.empty()) return std::string(text);
    auto result = toUnicode(text);
    for (auto& rule : rules_) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(rule->pattern->matcher(result, status));
        if (U_FAILURE(status)) continue;
        icu::UnicodeString replaced;
        int32_t copied = 0;
        bool found = false;
        // The result is built by hand instead of with replaceAll, so "$" or "\" in a replacement
        // is inserted as written rather than read as a group reference.
        while (matcher->find(status) && U_SUCCESS(status)) {
            found = true;
            int32_t start = matcher->start(status);
            int32_t end = matcher->end(status);
            // Copies the unmatched stretch between the previous match end and this match start
            // before inserting the replacement.
            replaced.append(result, copied, start - copied);
            replaced.append(rule->replacement);
            copied = end;
        }
        // Without a match the text is left as it was and the next rule starts.
        if (!found) continue;
        replaced.append(result, copied, result.length() - copied);
        result = std::move(replaced);
    }
    return toUtf8(result);
}

// Parses and compiles the whole corrections text on every call.
std::string applyingCorrections(std::string_view text, std::string_view correctionsText) {
    return CompiledCorrections(correctionsText).apply(text);
}

// "  a \n\t b " becomes "a b" before the corrections run. If the whitespace regex cannot be built
// or applied, the uncollapsed text is still trimmed and corrected.
std::string normalizeTranscript(std::string_view text, const CompiledCorrections& corrections) {
    UErrorCode status = U_ZERO_ERROR;
    icu::RegexMatcher whitespace(u"\\s+", 0, status);
    auto unicode = toUnicode(text);
    icu::UnicodeString collapsed = unicode;
    if (U_SUCCESS(status)) {
        whitespace.reset(unicode);
        collapsed = whitespace.replaceAll(u" ", status);
        if (U_FAILURE(status)) collapsed = unicode;
    }
    return corrections.apply(toUtf8(trimmed(collapsed)));
}

std::string normalizeTranscript(std::string_view text, std::string_view correctionsText) {
    return normalizeTranscript(text, CompiledCorrections(correctionsText));
}

}  // namespace tandrel
