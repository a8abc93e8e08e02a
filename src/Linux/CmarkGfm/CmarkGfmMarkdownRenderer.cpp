/*
 * Renders Markdown to a restricted HTML subset through cmark-gfm. html() registers the core
 * extensions once per process, builds a parser with the five listed extensions, parses the whole
 * input and passes the tree to HtmlWriter. HtmlWriter walks the tree with cmark's iterator and
 * writes an opening tag on enter events and a closing tag on exit events. Quotes, code blocks and
 * rules are written as one-cell tables. Extension nodes fall past the core type switch and are
 * recognised by their type string. row_ numbers the rows of the current table to choose header,
 * odd and even cell classes.
 */
#include "Linux/CmarkGfm/CmarkGfmMarkdownRenderer.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace tandrel::platform {

namespace {

// Deleters that let unique_ptr release cmark objects.
struct ParserDeleter {
    void operator()(cmark_parser* parser) const { cmark_parser_free(parser); }
};
struct NodeDeleter {
    void operator()(cmark_node* node) const { cmark_node_free(node); }
};
struct IterDeleter {
    void operator()(cmark_iter* iter) const { cmark_iter_free(iter); }
};

// Each extension is looked up by name, and one that is not registered is skipped.
constexpr const char* extensionNames[] = {"autolink", "strikethrough", "tagfilter", "tasklist", "table"};

// Escapes the characters that matter in text and in double-quoted attribute values. A null literal
// writes nothing.
void appendEscaped(std::string& out, const char* text) {
    if (!text) return;
    for (const char* c = text; *c; ++c) {
        switch (*c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += *c;
        }
    }
}

// Extension node types are matched here by name, since they have no named constant.
bool isType(cmark_node* node, const char* name) { return std::strcmp(cmark_node_get_type_string(node), name) == 0; }

// Paragraphs directly inside an item of a tight list get no <p>, so tight lists render without
// paragraph spacing.
bool isInTightList(cmark_node* paragraph) {
    auto* item = cmark_node_parent(paragraph);
    if (!item || cmark_node_get_type(item) != CMARK_NODE_ITEM) return false;
    auto* list = cmark_node_parent(item);
    return list && cmark_node_get_list_tight(list);
}

// Writes the tree with enter and exit events rather than recursion, so that a deeply
// nested document cannot exhaust the stack.
class HtmlWriter {
public:
    std::string write(cmark_node* document) {
        // The iterator gives leaf nodes (text, code, code blocks, rules, breaks, raw HTML) only an
        // enter event, so those are written in full in enter().
        std::unique_ptr<cmark_iter, IterDeleter> iter(cmark_iter_new(document));
        cmark_event_type event;
        while ((event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE) {
            auto* node = cmark_iter_get_node(iter.get());
            if (event == CMARK_EVENT_ENTER) {
                enter(node);
            } else if (event == CMARK_EVENT_EXIT) {
                exit(node);
            }
        }
        // The output buffer is moved out, so each writer is meant for one document.
        return std::move(out_);
    }

private:
    void enter(cmark_node* node) {
        switch (cmark_node_get_type(node)) {
            case CMARK_NODE_PARAGRAPH:
                if (!isInTightList(node)) out_ += "<p>";
                return;
            case CMARK_NODE_HEADING: out_ += "<h" + std::to_string(cmark_node_get_heading_level(node)) + ">"; return;
            case CMARK_NODE_BLOCK_QUOTE:
                out_ +=
                    "<table class=\"quote\" width=\"100%\" cellspacing=\"0\" cellpadding=\"0\"><tr>"
                    "<td class=\"quote-bar\" width=\"3\"></td><td class=\"quote-body\">";
                return;
            case CMARK_NODE_LIST:
                if (cmark_node_get_list_type(node) == CMARK_ORDERED_LIST) {
                    // The start attribute keeps a list that begins at 3 numbered from 3.
                    out_ += "<ol start=\"" + std::to_string(cmark_node_get_list_start(node)) + "\">";
                } else {
                    out_ += "<ul>";
                }
                return;
            case CMARK_NODE_ITEM:
                // A task list item is an item node whose type string is "tasklist". Ballot-box
                // characters stand in for a checkbox.
                if (isType(node, "tasklist")) {
                    out_ += cmark_gfm_extensions_get_tasklist_item_checked(node) ? "<li class=\"task\">\u2611 "
                                                                                 : "<li class=\"task\">\u2610 ";
                } else {
                    out_ += "<li>";
                }
                return;
            case CMARK_NODE_CODE_BLOCK: {
                std::string code = cmark_node_get_literal(node) ? cmark_node_get_literal(node) : "";
                // Drops the trailing newline cmark keeps, so the <pre> does not end with a blank
                // line.
                if (!code.empty() && code.back() == '\n') code.pop_back();
                out_ +=
                    "<table class=\"code\" width=\"100%\" cellspacing=\"0\" cellpadding=\"0\"><tr>"
                    "<td class=\"code-box\"><pre>";
                appendEscaped(out_, code.c_str());
                out_ += "</pre></td></tr></table>";
                return;
            }
            case CMARK_NODE_THEMATIC_BREAK:
                out_ +=
                    "<table class=\"rule\" width=\"100%\" cellspacing=\"0\" cellpadding=\"0\"><tr>"
                    "<td class=\"rule-line\"></td></tr></table>";
                return;
            case CMARK_NODE_TEXT: appendEscaped(out_, cmark_node_get_literal(node)); return;
            // A soft break stays a newline, which HTML displays as a space.
            case CMARK_NODE_SOFTBREAK: out_ += "\n"; return;
            case CMARK_NODE_LINEBREAK: out_ += "<br />"; return;
            case CMARK_NODE_CODE:
                out_ += "<code>";
                appendEscaped(out_, cmark_node_get_literal(node));
                out_ += "</code>";
                return;
            case CMARK_NODE_EMPH: out_ += "<em>"; return;
            case CMARK_NODE_STRONG: out_ += "<strong>"; return;
            case CMARK_NODE_LINK:
                out_ += "<a href=\"";
                appendEscaped(out_, cmark_node_get_url(node));
                out_ += "\">";
                return;
            // Raw HTML never reaches the view; an image shows its alternative text
            // (its children) and is never loaded.
            case CMARK_NODE_HTML_BLOCK:
            case CMARK_NODE_HTML_INLINE:
            case CMARK_NODE_IMAGE:
            case CMARK_NODE_CUSTOM_BLOCK:
            case CMARK_NODE_CUSTOM_INLINE:
            case CMARK_NODE_DOCUMENT: return;
            // Extension nodes reach the name checks below.
            default: break;
        }
        if (isType(node, "table")) {
            // Restarting at 0 for each table makes the header row 0 again.
            row_ = 0;
            out_ += "<table class=\"grid\" cellspacing=\"0\" cellpadding=\"0\">";
        } else if (isType(node, "table_row") || isType(node, "table_header")) {
            out_ += "<tr>";
        } else if (isType(node, "table_cell")) {
            // Row 0 is the header; the first body row is 1 ("odd") and the second is 2 ("even").
            const char* rowClass = row_ == 0 ? "header" : (row_ % 2 == 1 ? "odd" : "even");
            out_ += "<td class=\"" + std::string(rowClass) + "\"" + alignment(node) + ">";
        } else if (isType(node, "strikethrough")) {
            out_ += "<s>";
        }
    }

    void exit(cmark_node* node) {
        switch (cmark_node_get_type(node)) {
            case CMARK_NODE_PARAGRAPH:
                if (!isInTightList(node)) out_ += "</p>";
                return;
            case CMARK_NODE_HEADING: out_ += "</h" + std::to_string(cmark_node_get_heading_level(node)) + ">"; return;
            // Closes the cell, row and table opened for the quote.
            case CMARK_NODE_BLOCK_QUOTE: out_ += "</td></tr></table>"; return;
            case CMARK_NODE_LIST:
                out_ += cmark_node_get_list_type(node) == CMARK_ORDERED_LIST ? "</ol>" : "</ul>";
                return;
            case CMARK_NODE_ITEM: out_ += "</li>"; return;
            case CMARK_NODE_EMPH: out_ += "</em>"; return;
            case CMARK_NODE_STRONG: out_ += "</strong>"; return;
            case CMARK_NODE_LINK: out_ += "</a>"; return;
            default: break;
        }
        if (isType(node, "table")) {
            out_ += "</table>";
        } else if (isType(node, "table_row") || isType(node, "table_header")) {
            out_ += "</tr>";
            // Counted after every row, the header included, so body rows start at 1.
            ++row_;
        } else if (isType(node, "table_cell")) {
            out_ += "</td>";
        } else if (isType(node, "strikethrough")) {
            out_ += "</s>";
        }
    }

    // The column's alignment from the table's delimiter row.
    static std::string alignment(cmark_node* cell) {
        // A cell's parent is its row, and the row's parent is the table.
        auto* row = cmark_node_parent(cell);
        auto* table = row ? cmark_node_parent(row) : nullptr;
        if (!table) return {};
        int column = 0;
        for (auto* sibling = cmark_node_first_child(row); sibling && sibling != cell;
             sibling = cmark_node_next(sibling)) {
            ++column;
        }
        auto* alignments = cmark_gfm_extensions_get_table_alignments(table);
        // The alignment array has one entry per column. A cell beyond the column count, or a left
        // or unset alignment, gets no attribute.
        if (!alignments || column >= cmark_gfm_extensions_get_table_columns(table)) return {};
        switch (alignments[column]) {
            case 'c': return " align=\"center\"";
            case 'r': return " align=\"right\"";
            default: return {};
        }
    }

    std::string out_;
    int row_ = 0;
};

}  // namespace

std::string CmarkGfmMarkdownRenderer::html(std::string_view markdown) const {
    // call_once makes registration happen exactly once even when html() runs on several threads.
    static std::once_flag registered;
    std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });

    std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(CMARK_OPT_DEFAULT));
    for (const char* name : extensionNames) {
        if (auto* extension = cmark_find_syntax_extension(name)) {
            cmark_parser_attach_syntax_extension(parser.get(), extension);
        }
    }
    // The whole input is fed at once. cmark_parser_finish hands over the tree, which NodeDeleter
    // frees; `document` is declared after `parser`, so the tree is freed first.
    cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
    std::unique_ptr<cmark_node, NodeDeleter> document(cmark_parser_finish(parser.get()));
    // A failed parse yields an empty string.
    if (!document) return {};
    return HtmlWriter().write(document.get());
}

}  // namespace tandrel::platform
