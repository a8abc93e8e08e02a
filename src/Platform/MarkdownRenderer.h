#pragma once

#include <string>
#include <string_view>

namespace tandrel {

// Turns GitHub-flavoured Markdown (tables, strikethrough, task lists, autolinks) into
// the HTML subset Qt's rich text shows. What comes out is safe to show as it stands:
// raw HTML of the source is dropped, images become their alternative text (nothing is
// ever fetched) and every text and address is escaped. Links stay links; whether one
// may be opened is the viewer's decision. Blocks carry the class names of
// SummaryMarkdownTheme's style sheet. Pure; safe on any thread.
class MarkdownRenderer {
public:
    virtual ~MarkdownRenderer() = default;
    virtual std::string html(std::string_view markdown) const = 0;
};

}  // namespace tandrel
