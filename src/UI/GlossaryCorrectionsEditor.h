#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel {

// One row of the corrections editor.
struct GlossaryCorrectionEntry {
    std::string id;
    std::string source;
    std::string replacement;

    // Never empty: text without a rule gives one empty row.
    static std::vector<GlossaryCorrectionEntry> parse(std::string_view correctionsText);
    friend bool operator==(const GlossaryCorrectionEntry&, const GlossaryCorrectionEntry&) = default;
};

// The corrections text of the complete rows: "source → replacement", one per line.
std::string correctionsText(const std::vector<GlossaryCorrectionEntry>& rows);

// Why a source or replacement cannot be stored, or nothing when it can: a separator or
// a line break inside it would make the stored line read back as a different rule.
std::optional<std::string> correctionFieldProblem(std::string_view text);

// The editor's rows, read once from the setting and written back at every change.
// Main thread only.
class GlossaryCorrectionsEditor {
public:
    using Writer = std::function<void(const std::string&)>;

    static constexpr const char* separatorMessage = "A correction cannot contain \"->\", \"\u2192\" or a line break.";

    GlossaryCorrectionsEditor(std::string_view initialText, Writer write);

    const std::vector<GlossaryCorrectionEntry>& rows() const { return rows_; }
    // The message of the last refused edit, cleared by the next accepted change.
    const std::optional<std::string>& message() const { return message_; }

    // False (and the row unchanged) when the text is refused.
    bool setSource(const std::string& id, const std::string& text);
    bool setReplacement(const std::string& id, const std::string& text);
    void addRow();
    void removeRow(const std::string& id);

private:
    bool edit(const std::string& id, const std::string& text, std::string GlossaryCorrectionEntry::*field);
    void changed();

    std::vector<GlossaryCorrectionEntry> rows_;
    Writer write_;
    std::optional<std::string> message_;
};

}  // namespace tandrel
