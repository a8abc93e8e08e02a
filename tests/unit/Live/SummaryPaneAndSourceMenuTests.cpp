/*
 * Checks two view models. The summary pane presentation turns a live-summary state, the current
 * markdown, the committed transcript and Codex availability into a body and header controls. The
 * audio source menu model builds the nested menu of modes and applications from a configuration
 * and an application catalogue. Menu levels are compared as flattened outlines of titles and
 * checkmarks, so a failure shows a whole level at once.
 */
#include <gtest/gtest.h>

#include "Live/AudioSourceMenuModel.h"
#include "Live/SummaryPanePresentation.h"

using namespace tandrel;
namespace Pane = SummaryPanePresentation;
namespace Menu = AudioSourceMenuModel;
using State = LiveSummaryState;
using Entry = AudioSourceMenuEntry;

namespace {

// Placeholder and sign-in bodies ignore any markdown passed in, while markdown is shown whenever
// there is some, even while an update runs.
TEST(SummaryPane, BodyForEveryState) {
    using K = Pane::BodyKind;
    struct Case {
        const char* name;
        State state;
        const char* markdown;
        const char* committed;
        bool codex;
        Pane::Body body;
    };
    // The offer to get Codex appears in the unavailable case, where Codex is absent, and not in
    // the failed case, where it is present.
    const Case cases[] = {
        {"signing in",
         State::signingIn(),
         "# S",
         "t",
         true,
         {.kind = K::placeholder, .text = "Finish signing in in your browser\u2026"}},
        {"checking", State::checking(), "# S", "t", true, {.kind = K::placeholder, .text = "Checking Codex\u2026"}},
        {"signed out",
         State::signedOut(),
         "# S",
         "t",
         true,
         {.kind = K::signInPrompt, .text = "Connect your ChatGPT account to create a running summary with Codex."}},
        {"unavailable without Codex",
         State::unavailable("Codex was not found."),
         "",
         "",
         false,
         {.kind = K::error, .text = "Codex was not found.", .offersGetCodex = true}},
        {"failed with Codex",
         State::failed("Sign-in failed."),
         "# S",
         "t",
         true,
         {.kind = K::error, .text = "Sign-in failed.", .offersGetCodex = false}},
        {"idle, nothing yet",
         State::idle(),
         "",
         "",
         true,
         {.kind = K::placeholder, .text = "The running summary will appear here."}},
        {"ready, transcript but no summary",
         State::ready(),
         "",
         "words",
         true,
         {.kind = K::placeholder, .text = "The first summary will appear after the next update."}},
        {"updating keeps the summary", State::updating(), "# S", "words", true, {.kind = K::markdown, .text = "# S"}},
        {"ready with a summary", State::ready(), "# S", "", false, {.kind = K::markdown, .text = "# S"}},
    };
    // Fields a case leaves out, such as offersGetCodex, take their default values and are compared
    // too.
    for (const auto& c : cases) EXPECT_EQ(Pane::body(c.state, c.markdown, c.committed, c.codex), c.body) << c.name;
}

TEST(SummaryPane, HeaderControls) {
    // All eight kinds, with a message for the kinds that need one.
    const State all[] = {State::unavailable("x"), State::failed("x"), State::idle(),  State::checking(),
                         State::signedOut(),      State::signingIn(), State::ready(), State::updating()};
    for (const auto& state : all) {
        // The expected flags are derived from the kind rather than listed. Progress shows only
        // while updating or checking, and an update can be asked for only from ready or failed.
        bool progress = state.is(State::Kind::updating) || state.is(State::Kind::checking);
        EXPECT_EQ(Pane::showsProgress(state), progress) << static_cast<int>(state.kind);
        bool update = state.is(State::Kind::ready) || state.is(State::Kind::failed);
        EXPECT_EQ(Pane::canUpdateNow(state, "words"), update) << static_cast<int>(state.kind);
        // An empty transcript blocks an update in every kind.
        EXPECT_FALSE(Pane::canUpdateNow(state, "")) << "never with an empty transcript";
    }
    EXPECT_FALSE(Pane::canCopyMarkdown(""));
    // Copying needs only a non-empty string, so a lone newline counts.
    EXPECT_TRUE(Pane::canCopyMarkdown("\n"));
    // An empty context gets the add wording and a non-empty one the edit wording.
    EXPECT_EQ(Pane::contextButtonHelp(""), "Add context for the summariser");
    EXPECT_EQ(Pane::contextButtonHelp("Names"), "Edit summariser context");
}

// Two applications share a display name but differ in bundle identifier and process object, so a
// checkmark must follow identity, not title.
const std::vector<SystemAudioApplication> applications = {
    {.bundleIdentifier = "org.example.player", .name = "Player & Co", .processObjectIDs = {1}},
    {.bundleIdentifier = "org.example.other",
     .name = "Player & Co",
     .processObjectIDs = {2}},  // same name, other identity
};

// The titles of a menu level and which of them are checked, "-" for separators.
std::vector<std::string> outline(const std::vector<Entry>& entries) {
    std::vector<std::string> lines;
    for (const auto& entry : entries) {
        if (entry.kind == Entry::Kind::separator) {
            lines.push_back("-");
        } else {
            // Checked entries are prefixed with an asterisk and others with two spaces, so titles
            // line up in the failure output.
            lines.push_back((entry.isChecked ? "* " : "  ") + entry.title);
        }
    }
    return lines;
}

TEST(AudioSourceMenu, EntriesAndCheckmarks) {
    // Both sources, with the second application of the catalogue chosen.
    LiveAudioConfiguration app{.mode = LiveAudioMode::microphoneAndSystemAudio,
                               .systemAudioBundleIdentifier = "org.example.other",
                               .systemAudioDisplayName = "Player & Co"};
    auto menu = Menu::menu(app, applications);
    ASSERT_EQ(menu.size(), 3u);
    // None of the three modes is checked at the top level here; the choice shows only as the
    // checkmark on its application inside the third submenu.
    EXPECT_EQ(outline(menu),
              (std::vector<std::string>{"  Microphone", "  System Audio", "  Microphone + System Audio"}));
    EXPECT_EQ(menu[1].kind, Entry::Kind::submenu);
    // The system audio submenu lists All System Audio, a separator, then each application, and
    // nothing is checked there because the configuration's mode is the combined one.
    EXPECT_EQ(outline(menu[1].entries),
              (std::vector<std::string>{"  All System Audio", "-", "  Player & Co", "  Player & Co"}))
        << "the same application in the other submenu is not checked";
    EXPECT_EQ(outline(menu[2].entries),
              (std::vector<std::string>{"  All System Audio", "-", "  Player & Co", "* Player & Co"}))
        << "only the matching identity";
    // Choosing the already checked entry yields the current configuration unchanged.
    EXPECT_EQ(menu[2].entries[3].configuration, app);
    EXPECT_EQ(menu[0].configuration, (LiveAudioConfiguration{.mode = LiveAudioMode::microphone,
                                                             .systemAudioBundleIdentifier = "org.example.other",
                                                             .systemAudioDisplayName = "Player & Co"}))
        << "Microphone keeps the chosen application";
    // Symbol names for each mode entry, and the generic one used for applications.
    EXPECT_EQ(menu[0].symbol, "mic.fill");
    EXPECT_EQ(menu[1].symbol, "speaker.wave.2.fill");
    EXPECT_EQ(menu[2].symbol, "waveform");
    EXPECT_EQ(menu[1].entries[2].symbol, "app");

    // With the microphone only and an empty catalogue, the microphone entry is checked.
    auto microphone = Menu::menu({.mode = LiveAudioMode::microphone,
                                  .systemAudioBundleIdentifier = std::nullopt,
                                  .systemAudioDisplayName = "System Audio"},
                                 {});
    EXPECT_TRUE(microphone[0].isChecked);
    EXPECT_EQ(outline(microphone[1].entries), (std::vector<std::string>{"  All System Audio"}))
        << "an empty catalogue: no separator";

    // System audio with no application checks All System Audio in the system audio submenu but not
    // in the combined one.
    auto all = Menu::menu({.mode = LiveAudioMode::systemAudio,
                           .systemAudioBundleIdentifier = std::nullopt,
                           .systemAudioDisplayName = "All System Audio"},
                          applications);
    EXPECT_TRUE(all[1].entries[0].isChecked);
    EXPECT_FALSE(all[2].entries[0].isChecked);
}

TEST(AudioSourceMenu, AnApplicationThatLeftTheCatalogueChecksNothing) {
    // The chosen application is missing from the catalogue, so no entry at any level is checked,
    // yet the help text still names it by its stored display name.
    LiveAudioConfiguration gone{.mode = LiveAudioMode::microphoneAndSystemAudio,
                                .systemAudioBundleIdentifier = "org.example.gone",
                                .systemAudioDisplayName = "Gone"};
    for (const auto& entry : Menu::menu(gone, applications)) {
        EXPECT_FALSE(entry.isChecked);
        for (const auto& inner : entry.entries) EXPECT_FALSE(inner.isChecked);
    }
    EXPECT_EQ(Menu::helpText(gone, false), "Audio source: Microphone + Gone");
    EXPECT_EQ(Menu::helpText(gone, true), "Changing audio source\u2026");
    EXPECT_FALSE(Menu::isEnabled(true));
    // The combined mode's button symbol differs from the symbol of its menu entry.
    EXPECT_EQ(Menu::buttonSymbol(LiveAudioMode::microphoneAndSystemAudio), "waveform.badge.mic");
    EXPECT_EQ(Menu::buttonSymbol(LiveAudioMode::systemAudio), "speaker.wave.2.fill");
    EXPECT_EQ(Menu::buttonSymbol(LiveAudioMode::microphone), "mic.fill");
    // Each ampersand is doubled so a menu title shows it literally instead of marking a mnemonic;
    // an existing pair becomes four.
    EXPECT_EQ(Menu::escapingMnemonics("Player & Co && more"), "Player && Co &&&& more");
}

}  // namespace
