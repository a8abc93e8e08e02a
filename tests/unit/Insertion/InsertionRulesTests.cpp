/*
 * Checks, over a table of target applications, whether each one takes the event-based insertion
 * path and which event strategy it gets, matched by bundle identifier or by localized name. It
 * also pins the printable names of the two strategies. A missing application is expected to behave
 * like an unlisted one: no event path, with unicodeTyping as its strategy.
 */
#include <gtest/gtest.h>

#include "Insertion/InsertionRules.h"

namespace tandrel {
namespace {

TEST(InsertionRules, ListedApplicationsTakeTheEventPathAndDiscordTypesPerCharacter) {
    struct Case {
        std::optional<TargetApplicationInfo> application;
        bool eventPath;
        EventInsertionStrategy strategy;
    };
    using S = EventInsertionStrategy;
    // Name matches are expected to ignore case, so "DISCORD" counts. The table expects
    // "org.example.CodexHelper" to match while "com.hnc.discord.helper" does not, so a longer
    // identifier only matches in the unicode group.
    const Case cases[] = {
        {TargetApplicationInfo{"com.hnc.Discord", ""}, true, S::perCharacterTyping},
        {TargetApplicationInfo{"", "DISCORD"}, true, S::perCharacterTyping},
        {TargetApplicationInfo{"com.todesktop.230313mzl4w4u92", ""}, true, S::unicodeTyping},
        {TargetApplicationInfo{"com.cursor.Cursor", ""}, true, S::unicodeTyping},
        {TargetApplicationInfo{"com.openai.chat", "ChatGPT"}, true, S::unicodeTyping},
        {TargetApplicationInfo{"org.example.CodexHelper", ""}, true, S::unicodeTyping},
        {TargetApplicationInfo{"", "Cursor"}, true, S::unicodeTyping},
        {TargetApplicationInfo{"", "codex"}, true, S::unicodeTyping},
        {TargetApplicationInfo{"com.hnc.discord.helper", "Discord Helper"}, false, S::unicodeTyping},
        {TargetApplicationInfo{"org.gnome.gedit", "Text Editor"}, false, S::unicodeTyping},
        {std::nullopt, false, S::unicodeTyping},
    };
    for (const auto& c : cases) {
        // The label is streamed into both expectations so that a failure names its row, not just
        // the loop line.
        std::string label =
            c.application ? c.application->bundleIdentifier + "/" + c.application->localizedName : "<none>";
        EXPECT_EQ(shouldUseEventBasedInsertionForTargetApp(c.application), c.eventPath) << label;
        EXPECT_EQ(eventInsertionStrategy(c.application), c.strategy) << label;
    }
    EXPECT_STREQ(caseName(S::unicodeTyping), "unicodeTyping");
    EXPECT_STREQ(caseName(S::perCharacterTyping), "perCharacterTyping");
}

}  // namespace
}  // namespace tandrel
