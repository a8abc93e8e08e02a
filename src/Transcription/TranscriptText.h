#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel {

// Joins the next phrase to the text gathered so far: one space between, none before
// closing punctuation or next to whitespace; a blank phrase changes nothing.
std::string appendingTranscript(std::string_view gathered, std::string_view phrase);

// Joins text that followed a transcript to a new base: directly when either side of
// the joint is whitespace or the suffix begins with closing punctuation, else with one
// space. The suffix is not trimmed.
std::string appendingTranscriptSuffix(std::string_view suffix, std::string_view base);

// Trims leading and trailing whitespace and newlines (Unicode White_Space).
std::string trimmingWhitespace(std::string_view text);

// Splits at every newline kind: LF, VT, FF, CR, CR LF, NEL, LS and PS.
std::vector<std::string> splitLines(std::string_view text);

// The glossary's terms: one per line, trimmed, blank lines dropped, order and
// duplicates kept.
std::vector<std::string> glossaryTerms(std::string_view glossaryText);

// The two sides of one corrections line, trimmed, either possibly empty: the separator
// is "->" when the line holds one, else "→", and it must occur exactly once. Nothing
// when it does not. The one reading of the line format, for the rules and the editor.
struct CorrectionLineParts {
    std::string source;
    std::string replacement;
};
std::optional<CorrectionLineParts> splitCorrectionLine(std::string_view line);

// One correction rule: "source -> replacement" or "source → replacement", both sides
// non-empty.
struct GlossaryCorrection {
    std::string source;
    std::string replacement;

    static std::optional<GlossaryCorrection> parse(std::string_view line);
    friend bool operator==(const GlossaryCorrection&, const GlossaryCorrection&) = default;
};

std::vector<GlossaryCorrection> parseCorrections(std::string_view correctionsText);

// The rules of one corrections text, parsed and compiled once: compiling is what costs
// (a regular expression per rule), applying is cheap. Immutable, so one set may be
// applied from several threads at once.
class CompiledCorrections {
public:
    // Throws TranscriptionCancelled when `stop` is requested while compiling.
    explicit CompiledCorrections(std::string_view correctionsText, std::stop_token stop = {});
    ~CompiledCorrections();
    CompiledCorrections(const CompiledCorrections&) = delete;
    CompiledCorrections& operator=(const CompiledCorrections&) = delete;

    // Applies the rules in order: each source matched literally, without regard to
    // case, where no letter or number stands directly before or after it; the
    // replacement goes in character for character.
    std::string apply(std::string_view text) const;
    std::size_t ruleCount() const;

private:
    struct Rule;
    std::vector<std::unique_ptr<Rule>> rules_;
};

std::string applyingCorrections(std::string_view text, std::string_view correctionsText);

// Collapses whitespace runs to one space, trims, then applies the corrections.
std::string normalizeTranscript(std::string_view text, const CompiledCorrections& corrections);
std::string normalizeTranscript(std::string_view text, std::string_view correctionsText);

}  // namespace tandrel
