/*
 * Calls the cmark-gfm based renderer directly and checks its HTML output as substrings, with no
 * widget or event loop involved. The tests cover which GitHub-flavoured features become which tags
 * and classes, which raw HTML and remote content are dropped, how text and link addresses are
 * escaped, and edge inputs such as empty or very deeply nested documents.
 */
#include <gtest/gtest.h>

#include "Linux/CmarkGfm/CmarkGfmMarkdownRenderer.h"

using namespace tandrel;

namespace {

// Plain substring search; the failure messages print the whole HTML so a mismatch can be seen in
// context.
bool contains(const std::string& html, const std::string& part) { return html.find(part) != std::string::npos; }

// One document covering a table with column alignments, tasks, a remote image, three kinds of
// link, an autolink, strikethrough, raw HTML, a quote, a code fence and a rule.
const char* const sample = R"(# Meeting

| Item | Owner |
|:-----|------:|
| Budget | Ana |
| Venue | Ben |

- [x] Book the room
- [ ] Send the agenda

![chart](https://example.com/chart.png)

See [the plan](https://example.com/plan), [this](javascript:alert(1)) and [notes](notes/a.md).
Visit www.example.org or ~~never~~ mind.

<script>alert(1)</script>
<img src="https://example.com/pixel.gif">

> Quoted

```
let x = 1 < 2
```

---
)";

TEST(MarkdownRendering, SampleWithTableTasksImageAndLinks) {
    platform::CmarkGfmMarkdownRenderer renderer;
    auto html = renderer.html(sample);

    EXPECT_TRUE(contains(html, "<h1>Meeting</h1>")) << html;
    // The table: a header row, then odd and even rows, with the column alignments.
    EXPECT_TRUE(contains(html, "<table class=\"grid\"")) << html;
    // The "------:" marker right-aligns the second column, while the left-aligned first column
    // gets no align attribute.
    EXPECT_TRUE(contains(html, "<td class=\"header\">Item</td><td class=\"header\" align=\"right\">Owner</td>"))
        << html;
    // The first body row is odd and the second is even, which gives the striped look.
    EXPECT_TRUE(contains(html, "<td class=\"odd\">Budget</td>")) << html;
    EXPECT_TRUE(contains(html, "<td class=\"even\">Venue</td>")) << html;
    // Task items with their marks.
    EXPECT_TRUE(contains(html, "<li class=\"task\">\u2611 Book the room</li>")) << html;
    EXPECT_TRUE(contains(html, "<li class=\"task\">\u2610 Send the agenda</li>")) << html;
    // The remote image is its alternative text only: nothing to fetch.
    EXPECT_FALSE(contains(html, "<img")) << html;
    EXPECT_FALSE(contains(html, "chart.png")) << html;
    EXPECT_TRUE(contains(html, "chart")) << html;
    // Links stay links (the view decides which open); autolinks and strikethrough.
    EXPECT_TRUE(contains(html, "<a href=\"https://example.com/plan\">the plan</a>")) << html;
    EXPECT_TRUE(contains(html, "<a href=\"javascript:alert(1)\">this</a>")) << html;
    EXPECT_TRUE(contains(html, "<a href=\"notes/a.md\">notes</a>")) << html;
    EXPECT_TRUE(contains(html, "<a href=\"http://www.example.org\">www.example.org</a>")) << html;
    EXPECT_TRUE(contains(html, "<s>never</s>")) << html;
    // Raw HTML never reaches the view.
    EXPECT_FALSE(contains(html, "<script")) << html;
    // This matches only the script element's body; the script link's href ends in ")\"", so it
    // does not trip this check.
    EXPECT_FALSE(contains(html, "alert(1)</")) << html;
    EXPECT_FALSE(contains(html, "pixel.gif")) << html;
    // Quotes, code (escaped) and the rule.
    EXPECT_TRUE(contains(html, "<td class=\"quote-body\"><p>Quoted</p></td>")) << html;
    EXPECT_TRUE(contains(html, "<pre>let x = 1 &lt; 2</pre>")) << html;
    EXPECT_TRUE(contains(html, "<td class=\"rule-line\">")) << html;
}

TEST(MarkdownRendering, EscapesTextAndAddresses) {
    platform::CmarkGfmMarkdownRenderer renderer;
    // A raw inline tag, a link whose address contains quotes and angle brackets, and inline code
    // holding a tag.
    auto html = renderer.html("a & b <i>x</i> [l](https://e.com/?q=\"1\"&r=<2>) `<code>`");
    EXPECT_TRUE(contains(html, "a &amp; b ")) << html;
    EXPECT_FALSE(contains(html, "<i>")) << html;
    EXPECT_TRUE(contains(html, "<code>&lt;code&gt;</code>")) << html;
    EXPECT_FALSE(contains(html, "\"1\"")) << html;
}

TEST(MarkdownRendering, EmptyAndDeeplyNestedDocuments) {
    platform::CmarkGfmMarkdownRenderer renderer;
    EXPECT_EQ(renderer.html(""), "");
    // 5000 nested quote markers: the renderer must still return the text at the bottom.
    std::string nested(5000, '>');
    nested += " deep";
    EXPECT_TRUE(contains(renderer.html(nested), "deep"));
    // Ordered lists always carry their start number.
    EXPECT_TRUE(contains(renderer.html("1. a\n2. b\n"), "<ol start=\"1\"><li>a</li><li>b</li></ol>"));
}

}  // namespace
