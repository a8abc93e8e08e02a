#include <gtest/gtest.h>

#include "Assistant/CodexAgentInvocation.h"
#include "Assistant/CodexExecutableSearch.h"
#include "Assistant/CodexLaunchArguments.h"

namespace tandrel {
namespace {

using Strings = std::vector<std::string>;

TEST(CodexLaunch, CandidatesKeepOrderAndDuplicatesAndSkipRelativeComponents) {
    struct Case {
        const char* name;
        std::optional<std::string> path;
        Strings tail;
    };
    const Case cases[] = {
        {"no PATH", std::nullopt, {}},
        {"empty component left out", "/usr/bin::/opt/tools", {"/usr/bin/codex", "/opt/tools/codex"}},
        {"relative components skipped", ".:bin:/usr/bin:", {"/usr/bin/codex"}},
        {"duplicates kept", "/usr/local/bin:/usr/local/bin", {"/usr/local/bin/codex", "/usr/local/bin/codex"}},
    };
    for (const auto& c : cases) {
        Strings expected{"/usr/local/bin/codex", "/home/u/.local/bin/codex", "/home/u/.npm-global/bin/codex"};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        Strings actual;
        for (auto& candidate : codexExecutableCandidates("/home/u", c.path)) actual.push_back(candidate.string());
        EXPECT_EQ(actual, expected) << c.name;
    }
}

TEST(CodexLaunch, ChildPathPutsTheAgentAndSystemFoldersFirstEachOnce) {
    struct Case {
        const char* name;
        const char* folder;
        std::optional<std::string> path;
        const char* expected;
    };
    const Case cases[] = {
        {"no PATH", "/opt/codex/bin", std::nullopt, "/opt/codex/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"},
        {"usr/bin once at its fixed place", "/home/u/.local/bin", "/usr/bin::/opt/tools",
         "/home/u/.local/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin:/opt/tools"},
        {"the agent's folder is a system folder", "/usr/local/bin", "/usr/local/bin:/snap/bin",
         "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin:/snap/bin"},
        {"relative components left out", "/x", ".:bin::/y:/y", "/x:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin:/y"},
    };
    for (const auto& c : cases) EXPECT_EQ(codexChildPath(c.folder, c.path), c.expected) << c.name;
}

TEST(CodexLaunch, EveryAgentStartsWithTheToolsAndTheUsersProgramsOff) {
    // The built-in tools that act on this machine or the user's accounts, what runs the
    // user's programs on the agent's events, the question tool and sub-agents.
    const Strings expected{"app-server",
                           "-c",
                           "web_search=\"disabled\"",
                           "-c",
                           "features.apps=false",
                           "-c",
                           "features.browser_use=false",
                           "-c",
                           "features.computer_use=false",
                           "-c",
                           "features.goals=false",
                           "-c",
                           "features.hooks=false",
                           "-c",
                           "features.image_generation=false",
                           "-c",
                           "features.multi_agent=false",
                           "-c",
                           "features.plugins=false",
                           "-c",
                           "features.shell_snapshot=false",
                           "-c",
                           "features.shell_tool=false",
                           "-c",
                           "features.unified_exec=false",
                           "-c",
                           "features.view_image=false",
                           "-c",
                           "tools.experimental_request_user_input.enabled=false",
                           "-c",
                           "agents.max_depth=0",
                           "-c",
                           "notify=[]"};
    EXPECT_EQ(codexAppServerArguments(), expected);
}

TEST(CodexLaunch, SwitchOffsAreNamedInAFormTheAgentReads) {
    const std::string off = "{enabled=false}";
    struct Case {
        const char* name;
        std::vector<CodexSwitchOff> switchOffs;
        Strings expected;
    };
    const Case cases[] = {
        {"nothing", {}, {}},
        {"bare names as dotted keys",
         {{"mcp_servers", "github", "{command=\"/bin/false\",enabled=false}"},
          {"plugins", "b", off},
          {"features", "sleep_tool", "false"}},
         {"-c", R"(mcp_servers.github={command="/bin/false",enabled=false})", "-c", "plugins.b={enabled=false}", "-c",
          "features.sleep_tool=false"}},
        {"names that need quoting go into one inline table per table, before the dotted keys",
         {{"mcp_servers", "docs.v2", off},
          {"mcp_servers", "plain", off},
          {"mcp_servers", "my server", off},
          {"plugins", "gh@market", off}},
         {"-c", R"(mcp_servers={"docs.v2"={enabled=false},"my server"={enabled=false}})", "-c",
          R"(plugins={"gh@market"={enabled=false}})", "-c", "mcp_servers.plain={enabled=false}"}},
        {"quotes, backslashes and control characters escaped",
         {{"mcp_servers", "q\"x\\y", off}, {"mcp_servers", "tab\there", off}},
         {"-c", R"(mcp_servers={"q\"x\\y"={enabled=false},"tab\there"={enabled=false}})"}},
    };
    for (const auto& c : cases) EXPECT_EQ(codexSwitchOffArguments(c.switchOffs), c.expected) << c.name;
}

TEST(CodexLaunch, TomlKeysAreBareWhenTheyCanBe) {
    EXPECT_EQ(tomlKey("my-server_2"), "my-server_2");
    EXPECT_EQ(tomlKey(""), "\"\"");
    EXPECT_EQ(tomlKey("a.b"), "\"a.b\"");
    EXPECT_EQ(tomlKey("Zoë"), "\"Zoë\"");
    EXPECT_EQ(tomlKey(std::string("\x01\x7f", 2)), R"("\u0001\u007F")");
}

TEST(CodexLaunch, TheAgentsFolderFollowsCodexHome) {
    EXPECT_EQ(codexHomeFolder(std::nullopt, "/home/u", "/work"), "/home/u/.codex");
    EXPECT_EQ(codexHomeFolder(std::string(), "/home/u", "/work"), "/home/u/.codex");
    EXPECT_EQ(codexHomeFolder(std::string("/srv/codex"), "/home/u", "/work"), "/srv/codex");
    EXPECT_EQ(codexHomeFolder(std::string("codex"), "/home/u", "/work"), "/work/codex") << "relative: made absolute";
}

}  // namespace
}  // namespace tandrel
