/*
 * Keeps the rows of the corrections editor and turns them back into the stored corrections text.
 * `GlossaryCorrectionEntry::parse` builds the rows once from the setting, each with a fresh id.
 * Every accepted change goes through `changed`, which clears the refusal message and hands the
 * whole text from `correctionsText` to the writer. `correctionFieldProblem` refuses text that
 * would read back as a different rule.
 */
#include "UI/GlossaryCorrectionsEditor.h"

#include <algorithm>

#include "Runtime/Uuid.h"
#include "Transcription/TranscriptText.h"

namespace tandrel {

namespace {

const std::string_view arrow = "\u2192";

// Each row gets a fresh id, so removing or editing by id never hits two rows, even rows with the
// same text.
GlossaryCorrectionEntry emptyEntry() { return {makeUuidString(), "", ""}; }

}  // namespace

std::vector<GlossaryCorrectionEntry> GlossaryCorrectionEntry::parse(std::string_view text) {
    std::vector<GlossaryCorrectionEntry> entries;
    for (const auto& line : splitLines(text)) {
        auto parts = splitCorrectionLine(line);
        // Lines that `splitCorrectionLine` does not accept as a rule are dropped, so blank or
        // malformed lines vanish at the next write.
        if (!parts) continue;
        entries.push_back(
            {.id = makeUuidString(), .source = std::move(parts->source), .replacement = std::move(parts->replacement)});
    }
    if (entries.empty()) entries.push_back(emptyEntry());
    return entries;
}

std::string correctionsText(const std::vector<GlossaryCorrectionEntry>& rows) {
    std::string text;
    for (const auto& row : rows) {
        auto source = trimmingWhitespace(row.source);
        auto replacement = trimmingWhitespace(row.replacement);
        // Rows with a blank side are kept in the editor but left out of the text. This is why
        // `addRow` writes back the same text as before.
        if (source.empty() || replacement.empty()) continue;
        if (!text.empty()) text += '\n';
        text += source + " \u2192 " + replacement;
    }
    return text;
}

std::optional<std::string> correctionFieldProblem(std::string_view text) {
    if (text.find("->") != std::string_view::npos || text.find(arrow) != std::string_view::npos ||
        text.find_first_of("\n\r\v\f") != std::string_view::npos || text.find("\u0085") != std::string_view::npos ||
        text.find("\u2028") != std::string_view::npos || text.find("\u2029") != std::string_view::npos) {
        return std::string(GlossaryCorrectionsEditor::separatorMessage);
    }
    return std::nullopt;
}

GlossaryCorrectionsEditor::GlossaryCorrectionsEditor(std::string_view initialText, Writer write)
    : rows_(GlossaryCorrectionEntry::parse(initialText)), write_(std::move(write)) {}

bool GlossaryCorrectionsEditor::edit(const std::string& id, const std::string& text,
                                     std::string GlossaryCorrectionEntry::*field) {
    // An unknown id changes nothing, writes nothing and leaves the previous message in place.
    auto row = std::find_if(rows_.begin(), rows_.end(), [&](const auto& entry) { return entry.id == id; });
    if (row == rows_.end()) return false;
    if (auto problem = correctionFieldProblem(text)) {
        message_ = problem;
        return false;
    }
    (*row).*field = text;
    changed();
    return true;
}

bool GlossaryCorrectionsEditor::setSource(const std::string& id, const std::string& text) {
    return edit(id, text, &GlossaryCorrectionEntry::source);
}

bool GlossaryCorrectionsEditor::setReplacement(const std::string& id, const std::string& text) {
    return edit(id, text, &GlossaryCorrectionEntry::replacement);
}

void GlossaryCorrectionsEditor::addRow() {
    rows_.push_back(emptyEntry());
    changed();
}

void GlossaryCorrectionsEditor::removeRow(const std::string& id) {
    // Removes every row with the id. An unknown id still rewrites the text.
    std::erase_if(rows_, [&](const auto& entry) { return entry.id == id; });
    // Refills an emptied list with one blank row, keeping the rule that the editor never has zero
    // rows.
    if (rows_.empty()) rows_.push_back(emptyEntry());
    changed();
}

void GlossaryCorrectionsEditor::changed() {
    message_.reset();
    write_(correctionsText(rows_));
}

}  // namespace tandrel
