#pragma once

#include <array>
#include <string>

#include "UI/Geometry.h"

namespace tandrel {

// The colours the summary theme is built from: the desktop's text, dimmed text and
// accent colours and the background the summary is drawn on (translucent fills are
// blended over it, as rich text takes only opaque colours reliably).
struct SummaryMarkdownPalette {
    Rgba primary;
    Rgba secondary;
    Rgba accent;
    Rgba background;
};

// The running summary's look: body text 13 points, headings semibold with their own
// margins and sizes, tinted inline code, accent links, quotes with an accent bar,
// shaded code boxes, ruled tables with a semibold header row and shaded odd rows.
// Sizes are points; em values are multiples of the body size.
namespace SummaryMarkdownTheme {

inline constexpr double bodyFontSize = 13;

struct Heading {
    double topMargin;
    double bottomMargin;
    double fontSizeEm;  // 1 keeps the body size
    bool isSecondary;   // drawn in the dimmed text colour
};

// Levels 1 to 6.
inline constexpr std::array<Heading, 6> headings = {{
    {.topMargin = 10, .bottomMargin = 7, .fontSizeEm = 1.45, .isSecondary = false},
    {.topMargin = 11, .bottomMargin = 6, .fontSizeEm = 1.24, .isSecondary = false},
    {.topMargin = 9, .bottomMargin = 5, .fontSizeEm = 1.1, .isSecondary = false},
    {.topMargin = 8, .bottomMargin = 4, .fontSizeEm = 1.0, .isSecondary = false},
    {.topMargin = 7, .bottomMargin = 4, .fontSizeEm = 0.92, .isSecondary = false},
    {.topMargin = 7, .bottomMargin = 4, .fontSizeEm = 0.86, .isSecondary = true},
}};

// The style sheet for MarkdownRenderer's HTML, in the palette's colours.
std::string styleSheet(const SummaryMarkdownPalette& palette);

// "#rrggbb" of `color` at `opacity` over `background`.
std::string blendedHex(const Rgba& color, double opacity, const Rgba& background);

}  // namespace SummaryMarkdownTheme

}  // namespace tandrel
