/*
 * Tests how stored glossary correction text becomes editable rows and how the editor writes rows
 * back. A parse table checks that each line splits into a source and a replacement on "->" or the
 * arrow, and that a single empty row appears when no line is usable. The Editor wrapper records
 * every text the editor passes to its write callback, so tests can check when writes happen and
 * what they hold. Two randomised tests check that written or stored text reads back, through
 * parseCorrections and GlossaryCorrectionEntry::parse, as the rows that have both sides.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Transcription/TranscriptText.h"
#include "UI/GlossaryCorrectionsEditor.h"

using namespace tandrel;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Flattens entries to (source, replacement) pairs so that whole row lists compare with one
// EXPECT_EQ.
Pairs pairs(const std::vector<GlossaryCorrectionEntry>& entries) {
    Pairs result;
    for (const auto& entry : entries) result.emplace_back(entry.source, entry.replacement);
    return result;
}

// One table row: the stored text, and the rows that parse must give for it, in order.
struct ParseCase {
    const char* text;
    Pairs rows;
};

class ReadingCorrections : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ReadingCorrections, GivesRows) {
    EXPECT_EQ(pairs(GlossaryCorrectionEntry::parse(GetParam().text)), GetParam().rows);
}

// The cases show these rules. Empty text gives one empty row. Spaces around each side are trimmed.
// CRLF, blank lines and U+2028 all end a line. A line with no separator, or with the same
// separator twice, is dropped, and one empty row remains when every line is dropped. A line with
// the arrow but nothing after it stays as a row with an empty replacement.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadingCorrections,
    ::testing::Values(ParseCase{"", {{"", ""}}}, ParseCase{"tandril->Tandrel", {{"tandril", "Tandrel"}}},
                      ParseCase{" a \u2192 b \r\n\nc->d\u2028e \u2192 f", {{"a", "b"}, {"c", "d"}, {"e", "f"}}},
                      ParseCase{"no separator\na -> b -> c\nx \u2192 y \u2192 z", {{"", ""}}},
                      ParseCase{"a \u2192\nb->c", {{"a", ""}, {"b", "c"}}},
                      // "->" wins over the arrow, which then stays inside a part.
                      ParseCase{"a \u2192 b -> c", {{"a \u2192 b", "c"}}}));

// The write callback captures this, so an Editor must stay where it was built. writes.back() is
// the latest text and an empty writes means nothing was written. id() uses at(), so a bad row
// index throws instead of reading past the end.
struct Editor {
    std::vector<std::string> writes;
    GlossaryCorrectionsEditor editor;
    explicit Editor(std::string_view text) : editor(text, [this](const std::string& t) { writes.push_back(t); }) {}
    const std::string& id(std::size_t row) const { return editor.rows().at(row).id; }
};

// Building the editor never writes. An edit that leaves its row incomplete still writes, but only
// complete rows go out, here none, so the text is empty. Once both sides are set, the trimmed row
// is written as source, space, arrow, space, replacement.
TEST(CorrectionsEditor, WritesCompleteRowsNormalisedOnEveryChangeAndNotBefore) {
    Editor empty("");
    EXPECT_TRUE(empty.writes.empty());
    empty.editor.setSource(empty.id(0), " tandril ");
    EXPECT_EQ(empty.writes.back(), "");
    empty.editor.setReplacement(empty.id(0), "Tandrel");
    EXPECT_EQ(empty.writes.back(), "tandril \u2192 Tandrel");

    // "none" has no separator and is dropped, which leaves three rows. "c" with the arrow stays as
    // an incomplete row, but it is never written.
    Editor lines("a->b\nnone\nc \u2192\na \u2192 z");
    ASSERT_EQ(lines.editor.rows().size(), 3u);
    lines.editor.addRow();
    // Adding an empty row still triggers a write. The output holds only the two complete rows, in
    // arrow form, even though the first was read with "->".
    EXPECT_EQ(lines.writes.back(), "a \u2192 b\na \u2192 z");
    lines.editor.removeRow(lines.id(0));
    EXPECT_EQ(lines.writes.back(), "a \u2192 z");
    // Removing every row, the last one included, leaves one empty row rather than none, and the
    // written text becomes empty.
    lines.editor.removeRow(lines.id(1));
    lines.editor.removeRow(lines.id(0));
    lines.editor.removeRow(lines.id(0));
    ASSERT_EQ(lines.editor.rows().size(), 1u);
    EXPECT_EQ(pairs(lines.editor.rows()), (Pairs{{"", ""}}));
    EXPECT_EQ(lines.writes.back(), "");
}

TEST(CorrectionsEditor, RefusesSeparatorsAndLineBreaksWithAMessage) {
    Editor e("a \u2192 b");
    // Each text holds a separator or a line break (LF, CR, U+2028, U+0085). Both setters return
    // false for it and set separatorMessage, and they neither change the row nor write.
    for (const char* text : {"x->y", "x \u2192 y", "x\ny", "x\r", "x\u2028y", "x\u0085"}) {
        EXPECT_FALSE(e.editor.setSource(e.id(0), text)) << text;
        EXPECT_FALSE(e.editor.setReplacement(e.id(0), text)) << text;
        EXPECT_EQ(e.editor.message(), GlossaryCorrectionsEditor::separatorMessage);
    }
    EXPECT_TRUE(e.writes.empty());
    EXPECT_EQ(pairs(e.editor.rows()), (Pairs{{"a", "b"}}));
    // With spaces inside, "- >" is no separator, so the text is accepted, the message clears and
    // the row is written with the old replacement.
    EXPECT_TRUE(e.editor.setSource(e.id(0), "a - > b"));
    EXPECT_EQ(e.editor.message(), std::nullopt);
    EXPECT_EQ(e.writes.back(), "a - > b \u2192 b");
}

// Whatever the editor writes reads back as the rules its rows show, and reopening the
// editor shows the same complete rows.
TEST(CorrectionsEditor, WrittenTextAlwaysReadsBackAsTheRowsRules) {
    // The pieces include separators, spaces, a tab, a line break and a non-ASCII letter, so random
    // edits hit refused input, trimming and incomplete rows.
    const std::vector<std::string> pieces{"a", "B", " ", "-", ">", "\u2192", "\n", "\t", "\u00E9", "->", "x y"};
    // A fixed seed replays the same edits on every run, so a failure repeats.
    std::mt19937 random(20261214);
    auto text = [&] {
        std::string t;
        // Builds 0 to 4 pieces, so empty texts come up often.
        for (int n = static_cast<int>(random() % 5); n > 0; --n) t += pieces[random() % pieces.size()];
        return t;
    };
    for (int round = 0; round < 300; ++round) {
        Editor e("");
        for (int step = 0; step < 12; ++step) {
            const auto& rows = e.editor.rows();
            // rows is read afresh at each step. As the first test shows, removal leaves at least
            // one row, so the modulo never divides by zero. Refused setter calls simply return
            // false here.
            const auto id = rows[random() % rows.size()].id;
            switch (random() % 4) {
                case 0: e.editor.setSource(id, text()); break;
                case 1: e.editor.setReplacement(id, text()); break;
                case 2: e.editor.addRow(); break;
                default: e.editor.removeRow(id); break;
            }
        }
        // The expected rules are the rows whose trimmed source and replacement are both non-empty,
        // in row order.
        std::vector<GlossaryCorrection> expected;
        for (const auto& row : e.editor.rows()) {
            auto source = trimmingWhitespace(row.source);
            auto replacement = trimmingWhitespace(row.replacement);
            if (!source.empty() && !replacement.empty()) expected.push_back({source, replacement});
        }
        // No write at all means the stored text is still the empty text the editor was opened
        // with.
        const std::string written = e.writes.empty() ? "" : e.writes.back();
        ASSERT_EQ(parseCorrections(written), expected) << written;
        Pairs reopened;
        for (const auto& rule : expected) reopened.emplace_back(rule.source, rule.replacement);
        // Text with no rule reopens as one empty row, as the parse table shows for "".
        if (reopened.empty()) reopened.emplace_back("", "");
        ASSERT_EQ(pairs(GlossaryCorrectionEntry::parse(written)), reopened) << written;
    }
}

// Any stored text, also one the editor did not write, shows as rows exactly the rules
// that corrections apply: the rows with both sides, in order.
TEST(CorrectionsEditor, ShowsTheRulesThatCorrectionsApply) {
    // CRLF and U+2028 are added here to cover stored text that the editor itself would never
    // write.
    const std::vector<std::string> pieces{"a", "B", " ", "-", ">", "\u2192", "\n", "\r\n", "\u2028", "->", "x y", "\t"};
    std::mt19937 random(20261215);
    for (int round = 0; round < 500; ++round) {
        std::string text;
        // Builds 0 to 11 pieces per round.
        for (int n = static_cast<int>(random() % 12); n > 0; --n) text += pieces[random() % pieces.size()];
        Pairs complete;
        for (const auto& entry : GlossaryCorrectionEntry::parse(text)) {
            // parse also shows incomplete rows, such as a source with an empty replacement, but
            // corrections must not apply those, so they are filtered out before comparing.
            if (!entry.source.empty() && !entry.replacement.empty())
                complete.emplace_back(entry.source, entry.replacement);
        }
        Pairs rules;
        for (const auto& rule : parseCorrections(text)) rules.emplace_back(rule.source, rule.replacement);
        ASSERT_EQ(complete, rules) << text;
    }
}

}  // namespace
