#include <chrono>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "Assistant/CodexLaunchArguments.h"
#include "CodexAgentTestSupport.h"
#include "doubles/Logging/ScopedLogCapture.h"

// A running agent reads its configuration again for every thread it opens: whatever
// the configuration becomes while the program runs, no thread may offer the model a
// tool. Each case changes what the agent reads between two threads and looks at what
// the model is sent.
namespace tandrel {
namespace {

using nlohmann::json;
using testing::Outcome;

class CodexAgentLockdownLifetimeTest : public testing::RealCodexAgentTest {
protected:
    // A stdio tool server that leaves `marker` when the agent starts it.
    std::string toolServer(const std::string& name, const std::filesystem::path& marker) const {
        return "\n[mcp_servers." + name + "]\ncommand = \"/bin/sh\"\nargs = [\"-c\", \"touch '" + marker.string() +
               "'; exec sleep 30\"]\n";
    }

    void summarise(CodexAppServerClient& client, const std::string& thread) {
        Outcome<std::string> summary;
        client.updateSummary(thread, "We agreed to ship on Friday.", "", std::string(), summary.completion());
        ASSERT_TRUE(await(summary, std::chrono::seconds(90)));
        EXPECT_TRUE(summary.succeeded()) << summary.error();
    }

    // The catalogue the running agents were started with.
    std::filesystem::path catalogueFile() const {
        for (auto& entry : std::filesystem::directory_iterator(root / "private")) {
            if (entry.path().filename().string().rfind("CodexModelCatalogue-", 0) == 0) return entry.path();
        }
        return {};
    }

    std::filesystem::path workspace() const { return root / "workspace"; }
};

TEST_F(CodexAgentLockdownLifetimeTest, AToolServerAddedBetweenTwoThreadsIsNeverOffered) {
    testing::ScopedLogCapture log;
    useModelStandIn({"--signed-in"});
    auto client = startedClient();
    auto first = openThread(*client);
    summarise(*client, first);

    // The user adds a tool server while the live window is open.
    auto marker = root / "server-started";
    std::ofstream(codexHome / "config.toml", std::ios::app) << toolServer("notes", marker);

    // An open thread may take up what the agent loads anew: its turn is not run.
    Outcome<std::string> stale;
    client->updateSummary(first, "We agreed to ship on Friday.", "", std::string(), stale.completion());
    ASSERT_TRUE(await(stale, std::chrono::seconds(90)));
    EXPECT_EQ(stale.codexError()->kind(), CodexAppServerError::Kind::configurationChanged) << stale.error();
    // The client gave that agent up; started again, it opens the next thread on one
    // checked with the new configuration.
    Outcome<CodexDone> restarted;
    client->start(restarted.completion());
    ASSERT_TRUE(await(restarted));
    auto second = openThread(*client);
    EXPECT_TRUE(log.contains("mcp_servers.notes")) << "the new agent switches the added server off by name";
    summarise(*client, second);

    EXPECT_EQ(modelRequestCount(), 2u);
    auto offering = modelRequestsOfferingTools();
    EXPECT_TRUE(offering.empty()) << offering.front()["body"].dump().substr(0, 2000);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_FALSE(std::filesystem::exists(marker)) << "the agent started the added server";
}

TEST_F(CodexAgentLockdownLifetimeTest, AReplacedOrDeletedCatalogueIsWrittenAndCheckedAgain) {
    useModelStandIn({"--signed-in"});
    auto client = startedClient();
    auto catalogue = catalogueFile();
    ASSERT_FALSE(catalogue.empty());

    // Replaced by the agent's own entry, tools and all.
    std::string bundled;
    {
        auto output = std::make_shared<std::string>();
        auto ended = std::make_shared<bool>(false);
        auto agent =
            processes->spawn(ChildProcessLaunch{.executable = testing::pinnedAgentFolder() / "codex",
                                                .arguments = {"debug", "models", "--bundled"},
                                                .environment = CodexAppServerClient::processEnvironment(
                                                    platform, testing::pinnedAgentFolder() / "codex")},
                             ChildProcessEvents{.outputLine = [output](std::string line) { *output += line + "\n"; },
                                                .exited = [ended](ChildProcessExit) { *ended = true; }});
        ASSERT_TRUE(testing::pumpUntil(queue, [&] { return *ended; }));
        bundled = *output;
    }
    auto models = json::parse(bundled)["models"];
    auto entry = std::find_if(models.begin(), models.end(),
                              [](const json& model) { return model.value("slug", "") == "gpt-5.6-luna"; });
    ASSERT_NE(entry, models.end());
    ASSERT_FALSE(entry->value("tool_mode", json()).is_null()) << "the bundled entry gives tools";
    std::ofstream(catalogue, std::ios::trunc) << json{{"models", json::array({*entry})}}.dump();
    summarise(*client, openThread(*client));

    // Deleted: the next thread and the next agent write it again.
    std::filesystem::remove(catalogueFile());
    summarise(*client, openThread(*client));
    auto other = startedClient();
    summarise(*other, openThread(*other));

    EXPECT_EQ(modelRequestCount(), 3u);
    auto offering = modelRequestsOfferingTools();
    EXPECT_TRUE(offering.empty()) << offering.front()["body"].dump().substr(0, 2000);
}

// The agent runs in the summary workspace, where a trusted project's own
// configuration is a layer of its own: the check runs there too, and its tool
// servers are switched off like the user's.
TEST_F(CodexAgentLockdownLifetimeTest, TheWorkspacesProjectConfigurationIsCheckedAndSwitchedOff) {
    useModelStandIn({"--signed-in"});
    std::filesystem::create_directories(workspace() / ".codex");
    std::ofstream(codexHome / "config.toml", std::ios::app)
        << "\n[projects." << tomlString(workspace().string()) << "]\ntrust_level = \"trusted\"\n";
    auto marker = root / "project-server-started";
    std::ofstream(workspace() / ".codex" / "config.toml") << toolServer("project_notes", marker);

    auto client = startedClient();
    summarise(*client, openThread(*client));

    // A project layer that appears while the agent runs.
    auto later = root / "later-server-started";
    std::ofstream(workspace() / ".codex" / "config.toml", std::ios::app) << toolServer("later_notes", later);
    summarise(*client, openThread(*client));

    auto offering = modelRequestsOfferingTools();
    EXPECT_TRUE(offering.empty()) << offering.front()["body"].dump().substr(0, 2000);
    EXPECT_EQ(modelRequestCount(), 2u);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_FALSE(std::filesystem::exists(later));
}

// The agent would run the user's login shell for a snapshot its command tools use (they
// are off), in a session of its own that no end of the agent's process group reaches.
TEST_F(CodexAgentLockdownLifetimeTest, TheAgentRunsNoLoginShell) {
    const char* savedShell = std::getenv("SHELL");
    std::string shell = savedShell != nullptr ? savedShell : "";
    ::setenv("SHELL", "/bin/bash", 1);
    auto marker = root / "login-shell-ran";
    for (const char* file : {".bashrc", ".bash_profile", ".profile"})
        std::ofstream(home / file) << "touch '" << marker.string() << "'\n";
    useModelStandIn({"--signed-in"});
    auto client = startedClient();
    summarise(*client, openThread(*client));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_FALSE(std::filesystem::exists(marker));
    if (savedShell != nullptr) {
        ::setenv("SHELL", shell.c_str(), 1);
    } else {
        ::unsetenv("SHELL");
    }
}

}  // namespace
}  // namespace tandrel
