/*
 * Builds the summary's CSS text from a palette and the heading table, and formats colours as
 * opaque hex. Every translucent tint is blended over the palette background by blendedHex, so the
 * sheet holds only #rrggbb colours. Margins and paddings use fractional px with two decimals; font
 * sizes are rounded to whole pixels.
 */
#include "Live/SummaryMarkdownTheme.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "UI/RecordingIndicatorLook.h"

namespace tandrel::SummaryMarkdownTheme {

namespace {

// Two decimals: em(0.72) gives 0.72 × 13 = 9.36, written "9.36px".
std::string px(double points) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2fpx", points);
    return text;
}

std::string em(double multiple) { return px(multiple * bodyFontSize); }

// Rich text ignores a font size in fractional pixels (it falls back to its own heading
// sizes): whole pixels.
std::string fontSize(double points) { return std::to_string(std::lround(points)) + "px"; }
// Rounds after scaling: 0.88 em gives 11.44, written "11px".
std::string fontSizeEm(double multiple) { return fontSize(multiple * bodyFontSize); }

}  // namespace

std::string blendedHex(const Rgba& color, double opacity, const Rgba& background) {
    // The mix weight is the requested opacity times the colour's own alpha, clamped to 0–1;
    // opacity 0.55 with alpha 1 weighs 0.55.
    auto blended = mix(background, color, std::clamp(opacity * color.alpha, 0.0, 1.0));
    // Each channel is clamped to 0–1, scaled to 255 and rounded, so 0.5 becomes 128 (0x80).
    auto channel = [](double value) { return static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * 255)); };
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", channel(blended.red), channel(blended.green),
                  channel(blended.blue));
    return text;
}

std::string styleSheet(const SummaryMarkdownPalette& palette) {
    // Even a solid colour is blended by its own alpha over the background, so a translucent
    // palette colour still comes out opaque.
    auto solid = [&](const Rgba& color) { return blendedHex(color, 1.0, palette.background); };
    auto tint = [&](const Rgba& color, double opacity) { return blendedHex(color, opacity, palette.background); };

    std::string css;
    css += "body { font-size: " + fontSize(bodyFontSize) + "; color: " + solid(palette.primary) + "; }\n";
    // Line spacing 0.16 em over the font's own line height of about 1.17 em.
    css += "p { margin-top: 0px; margin-bottom: " + em(0.72) + "; line-height: 114%; }\n";
    css += "li { margin-top: " + em(0.12) + "; }\n";
    css += "code { font-family: monospace; font-size: " + fontSizeEm(0.88) +
           "; background-color: " + tint(palette.primary, 0.07) + "; }\n";
    css += "a { color: " + solid(palette.accent) + "; }\n";
    // Emits h1 to h6 from the heading table at index level - 1; h2, for example, gets margins 11px
    // and 6px and a font of 1.24 × 13 = 16.12, rounded to 16px.
    for (std::size_t level = 1; level <= headings.size(); ++level) {
        const auto& heading = headings[level - 1];
        css += "h" + std::to_string(level) + " { font-weight: 600; margin-top: " + px(heading.topMargin) +
               "; margin-bottom: " + px(heading.bottomMargin) + "; font-size: " + fontSizeEm(heading.fontSizeEm);
        // In the table only level 6 is marked secondary, so only h6 takes the dimmed colour.
        if (heading.isSecondary) css += "; color: " + solid(palette.secondary);
        css += "; }\n";
    }
    css += "table.quote { margin-top: 2px; margin-bottom: 9px; }\n";
    // The quote bar is a table cell filled with the accent at 55% over the background.
    css += "td.quote-bar { background-color: " + tint(palette.accent, 0.55) + "; }\n";
    css += "td.quote-body { padding-left: 9px; color: " + solid(palette.secondary) + "; }\n";
    css += "table.code { margin-top: 2px; margin-bottom: 10px; }\n";
    css += "td.code-box { padding: 10px; background-color: " + tint(palette.primary, 0.055) + "; }\n";
    css += "pre { font-family: monospace; font-size: " + fontSizeEm(0.86) +
           "; line-height: 114%; margin: 0px; white-space: pre-wrap; }\n";
    css +=
        "table.grid { margin-top: 2px; margin-bottom: 10px; border-collapse: collapse; border-style: solid; "
        "border-width: 1px; border-color: " +
        tint(palette.primary, 0.14) + "; }\n";
    // Shared cell declarations, concatenated into the three cell classes below; odd rows add a
    // faint shade on top.
    auto cell =
        "padding-top: 4px; padding-bottom: 4px; padding-left: 7px; padding-right: 7px; border-style: solid; "
        "border-width: 1px; border-color: " +
        tint(palette.primary, 0.14);
    css += "td.header { font-weight: 600; " + cell + "; }\n";
    css += "td.even { " + cell + "; }\n";
    css += "td.odd { " + cell + "; background-color: " + tint(palette.primary, 0.035) + "; }\n";
    css += "table.rule { margin-top: 10px; margin-bottom: 10px; }\n";
    // The 1px font size and 1px height together keep the rule a single filled line.
    css += "td.rule-line { font-size: 1px; height: 1px; background-color: " + tint(palette.primary, 0.12) + "; }\n";
    return css;
}

}  // namespace tandrel::SummaryMarkdownTheme
