#pragma once

#include "Platform/MarkdownRenderer.h"

namespace tandrel::platform {

// cmark-gfm with the extensions "autolink", "strikethrough", "tagfilter", "tasklist"
// and "table", default options. The tree is written out node by node rather than
// through cmark's own HTML writer, so that only elements Qt's rich text understands
// (and nothing the source smuggles in) reach the view.
class CmarkGfmMarkdownRenderer final : public MarkdownRenderer {
public:
    std::string html(std::string_view markdown) const override;
};

}  // namespace tandrel::platform
