/*
 * Tests the pure functions that decide how the live window's controls look and act, along with
 * summary-context trimming, the link policy and the summary markdown theme. Each function takes
 * plain flags or strings and returns a value that is compared whole, so no window or view is
 * needed. Several tests use tables whose rows give the inputs in order and the expected look.
 */
#include <gtest/gtest.h>

#include "Live/LiveWindowControls.h"
#include "Live/SummaryContextEditing.h"
#include "Live/SummaryMarkdownTheme.h"
#include "UI/LinkPolicy.h"

using namespace tandrel;
namespace Controls = LiveWindowControls;

namespace {

TEST(LiveWindowControls, ListeningToggle) {
    // While listening, the toggle shows a pause symbol in accent colours with a 0.16 accent
    // background and a red dot badge; when paused it has no background and no badge.
    auto listening = Controls::listeningToggle(true);
    EXPECT_EQ(listening.symbol, "pause.fill");
    EXPECT_EQ(listening.helpText, "Pause transcription");
    EXPECT_EQ(listening.foreground, ControlColor::accent);
    EXPECT_EQ(listening.background, (ControlFill{.color = ControlColor::accent, .opacity = 0.16}));
    EXPECT_EQ(listening.accessibilityValue, "Listening");
    EXPECT_EQ(listening.badge, ControlBadge::redDot);
    EXPECT_TRUE(listening.isEnabled);

    auto paused = Controls::listeningToggle(false);
    EXPECT_EQ(paused.symbol, "play.fill");
    EXPECT_EQ(paused.helpText, "Start transcription");
    EXPECT_EQ(paused.foreground, ControlColor::primary);
    EXPECT_EQ(paused.background, std::nullopt);
    EXPECT_EQ(paused.accessibilityValue, "Paused");
    EXPECT_EQ(paused.badge, ControlBadge::none);
    EXPECT_TRUE(paused.isEnabled);
}

TEST(LiveWindowControls, AudioRecordingButtonFirstMatchingRow) {
    struct Case {
        bool finishing, recording, listening;
        const char* symbol;
        const char* help;
        ControlColor foreground;
        bool enabled;
        const char* value;
    };
    // Finishing takes precedence and disables the button. Recording is red and enabled even when
    // not listening, and not recording is enabled only while listening. The accessibility value
    // follows the recording flag alone, even while finishing.
    const Case cases[] = {
        {false, false, false, "record.circle", "Record audio", ControlColor::white, false, "Not recording"},
        {false, false, true, "record.circle", "Record audio", ControlColor::white, true, "Not recording"},
        {false, true, false, "record.circle", "Stop and save audio recording", ControlColor::red, true, "Recording"},
        {false, true, true, "record.circle", "Stop and save audio recording", ControlColor::red, true, "Recording"},
        {true, true, true, "ellipsis", "Finishing audio recording\u2026", ControlColor::secondary, false, "Recording"},
        {true, false, true, "ellipsis", "Finishing audio recording\u2026", ControlColor::secondary, false,
         "Not recording"},
    };
    for (const auto& c : cases) {
        auto look = Controls::audioRecordingButton(c.finishing, c.recording, c.listening);
        // The three flags print as 0 and 1, which names the failing row.
        auto name = ::testing::Message() << c.finishing << c.recording << c.listening;
        EXPECT_EQ(look.symbol, c.symbol) << name;
        EXPECT_EQ(look.helpText, c.help) << name;
        EXPECT_EQ(look.foreground, c.foreground) << name;
        EXPECT_EQ(look.isEnabled, c.enabled) << name;
        EXPECT_EQ(look.accessibilityValue, c.value) << name;
        EXPECT_EQ(look.background, std::nullopt) << name;
    }
}

TEST(LiveWindowControls, SummaryToggleFirstMatchingRow) {
    // The first flag is visibility and the second is whether Codex is available; when shown, that
    // second flag changes nothing visible in the checks here.
    auto shown = Controls::summaryToggle(true, false);
    EXPECT_EQ(shown.helpText, "Hide running summary");
    EXPECT_EQ(shown.foreground, ControlColor::accent);
    EXPECT_EQ(shown.badge, ControlBadge::none) << "shown removes the badge even without Codex";
    EXPECT_EQ(shown.accessibilityValue, "Shown");
    auto available = Controls::summaryToggle(false, true);
    EXPECT_EQ(available.helpText, "Show running AI summary");
    EXPECT_EQ(available.foreground, ControlColor::primary);
    EXPECT_EQ(available.accessibilityValue, "Hidden");
    auto missing = Controls::summaryToggle(false, false);
    EXPECT_EQ(missing.helpText, "Show running AI summary \u2014 Codex setup required");
    EXPECT_EQ(missing.foreground, ControlColor::secondary);
    EXPECT_EQ(missing.badge, ControlBadge::exclamation);
    // Every combination of the two flags stays enabled and keeps the same symbol.
    for (bool visible : {false, true}) {
        for (bool codex : {false, true}) {
            EXPECT_TRUE(Controls::summaryToggle(visible, codex).isEnabled);
            EXPECT_EQ(Controls::summaryToggle(visible, codex).symbol, "sidebar.right");
        }
    }
}

TEST(LiveWindowControls, ChromeButtonFill) {
    ControlFill accent{.color = ControlColor::accent, .opacity = 0.16};
    ControlFill pressed{.color = ControlColor::primary, .opacity = 0.13};
    // A pressed button always gets the primary fill at 0.13; otherwise a given background is used;
    // otherwise the third flag picks 0.09 over 0.001 in the default colour.
    EXPECT_EQ(Controls::chromeButtonFill(true, accent, false), pressed) << "pressed wins over a background";
    EXPECT_EQ(Controls::chromeButtonFill(true, std::nullopt, true), pressed);
    EXPECT_EQ(Controls::chromeButtonFill(false, accent, true), accent);
    EXPECT_EQ(Controls::chromeButtonFill(false, std::nullopt, true), (ControlFill{.opacity = 0.09}));
    EXPECT_EQ(Controls::chromeButtonFill(false, std::nullopt, false), (ControlFill{.opacity = 0.001}));
}

TEST(LiveWindowControls, TranscriptPaneTextsAndEnablement) {
    // A placeholder appears only for an empty string, and its wording depends on whether listening
    // is on.
    EXPECT_EQ(Controls::transcriptPlaceholder("", true), "Start speaking\u2026");
    EXPECT_EQ(Controls::transcriptPlaceholder("", false), "Your live transcript will appear here.");
    EXPECT_EQ(Controls::transcriptPlaceholder("only provisional", true), "");
    EXPECT_FALSE(Controls::canClearOrCopyTranscript(""));
    EXPECT_TRUE(Controls::canClearOrCopyTranscript("provisional"));
    // Cleaning needs at least one character that is not white space.
    EXPECT_FALSE(Controls::hasTranscriptToClean("")) << "provisional words alone give no transcript to clean";
    EXPECT_FALSE(Controls::hasTranscriptToClean(" \n\t"));
    EXPECT_TRUE(Controls::hasTranscriptToClean(" a "));
}

TEST(LiveWindowControls, ErrorRow) {
    using Row = Controls::ErrorRow;
    // The first message wins when both are given, and the sound-settings button is offered only
    // for the first message and only when the third flag is true.
    EXPECT_EQ(Controls::errorRow(std::nullopt, std::nullopt, true), std::nullopt);
    EXPECT_EQ(Controls::errorRow("Live transcription failed: x", std::nullopt, false),
              (Row{.message = "Live transcription failed: x", .offersSoundSettings = false}))
        << "microphone only: no button";
    EXPECT_EQ(Controls::errorRow("Live transcription failed: x", std::nullopt, true),
              (Row{.message = "Live transcription failed: x", .offersSoundSettings = true}));
    EXPECT_EQ(Controls::errorRow(std::nullopt, "AI cleanup failed: y", true),
              (Row{.message = "AI cleanup failed: y", .offersSoundSettings = false}))
        << "a cleanup error never offers the settings";
    EXPECT_EQ(Controls::errorRow("first", "second", false)->message, "first");
}

TEST(SummaryContextEditing, ClearAndApply) {
    // The clear button shows for any character, but the applied context is trimmed at both ends,
    // keeping inner blank lines.
    EXPECT_FALSE(SummaryContextEditing::showsClear(""));
    EXPECT_TRUE(SummaryContextEditing::showsClear("   ")) << "spaces are not empty";
    EXPECT_EQ(SummaryContextEditing::appliedContext("   "), "");
    EXPECT_EQ(SummaryContextEditing::appliedContext(" \n Names: Ana\n\nTopic: budget \n"),
              "Names: Ana\n\nTopic: budget");
    // U+00A0 and U+2003 count as white space for trimming.
    EXPECT_EQ(SummaryContextEditing::appliedContext("\u00a0x\u2003"), "x") << "Unicode white space";
}

TEST(LinkPolicy, OnlyAbsoluteHttpAddressesOpen) {
    struct Case {
        const char* url;
        bool opens;
    };
    // Only http and https open, with the scheme matched in any case, and they need a host without
    // spaces or control characters; user info and a port are allowed, while scheme-relative,
    // relative, file and other schemes are refused.
    const Case cases[] = {
        {"https://example.com/a?b#c", true},
        {"http://example.com", true},
        {"HTTPS://Example.com", true},
        {"https://user@example.com:8080/x", true},
        {"javascript:alert(1)", false},
        {"JavaScript://example.com/%0aalert(1)", false},
        {"notes/summary.md", false},
        {"/etc/passwd", false},
        {"//example.com/x", false},
        {"file:///etc/passwd", false},
        {"data:text/html,hi", false},
        {"mailto:a@example.com", false},
        {"https://", false},
        {"https:///path", false},
        {"https://exa mple.com", false},
        {"https://example.com/\n", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isOpenableLink(c.url), c.opens) << c.url;
}

TEST(SummaryMarkdownTheme, HeadingsAndTints) {
    namespace Theme = SummaryMarkdownTheme;
    // headings is indexed from 0, so [5] is level 6 at 0.86 × 13 points, smaller than the body
    // text.
    EXPECT_DOUBLE_EQ(Theme::headings[5].fontSizeEm * Theme::bodyFontSize, 0.86 * 13) << "level 6 below the body";
    EXPECT_TRUE(Theme::headings[5].isSecondary);
    EXPECT_DOUBLE_EQ(Theme::headings[3].fontSizeEm, 1.0) << "level 4 keeps the body size";
    Rgba black{}, white{.red = 1, .green = 1, .blue = 1};
    // A weight of 0.14 for black over white leaves 255 × 0.86 ≈ 219 = 0xdb in each channel, and a
    // weight of 1 gives black alone.
    EXPECT_EQ(Theme::blendedHex(black, 0.14, white), "#dbdbdb");
    EXPECT_EQ(Theme::blendedHex(black, 1, white), "#000000");
    auto css = Theme::styleSheet({.primary = black, .secondary = black, .accent = black, .background = white});
    // The h1 rule is matched character for character, including its two-decimal margins.
    EXPECT_NE(css.find("h1 { font-weight: 600; margin-top: 10.00px; margin-bottom: 7.00px; font-size: 19px; }"),
              std::string::npos)
        << css;
    EXPECT_NE(css.find("td.odd {"), std::string::npos);
}

}  // namespace
