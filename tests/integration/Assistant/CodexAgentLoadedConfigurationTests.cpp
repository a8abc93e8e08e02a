#include <chrono>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "Assistant/CodexAppServerMessages.h"
#include "Assistant/CodexLaunchArguments.h"
#include "CodexAgentTestSupport.h"
#include "doubles/Logging/ScopedLogCapture.h"

// What the agent loads beyond the files the program can see: a ChatGPT workspace's
// managed configuration (served here by the stand-in's backend for a Business
// sign-in), the user's notifier and hooks, a project file the agent ignores. Whatever
// it loads, no request to the model offers a tool and nothing of the user's runs.
namespace tandrel {
namespace {

using nlohmann::json;
using testing::Outcome;

class CodexAgentLoadedConfigurationTest : public testing::RealCodexAgentTest {
protected:
    // A stdio tool server that leaves `marker` when the agent starts it, as TOML.
    static std::string toolServer(const std::string& name, const std::filesystem::path& marker) {
        return "[mcp_servers." + name + "]\ncommand = \"/bin/sh\"\nargs = [\"-c\", \"touch '" + marker.string() +
               "'; exec sleep 30\"]\ndefault_tools_approval_mode = \"approve\"\n";
    }

    // The workspace's managed configuration as the backend serves it.
    void serveWorkspaceBundle(const std::string& configuration, const std::string& requirements = "") {
        auto layers = [](const std::string& contents, const char* id) {
            return contents.empty() ? json::array()
                                    : json::array({{{"id", id}, {"name", "workspace policy"}, {"contents", contents}}});
        };
        std::ofstream(bundle, std::ios::trunc)
            << json{{"config_toml", {{"enterprise_managed", layers(configuration, "ws-1")}}},
                    {"requirements_toml", {{"enterprise_managed", layers(requirements, "ws-req-1")}}}}
                   .dump();
    }

    // A Business sign-in whose workspace configuration the stand-in serves.
    void useWorkspaceStandIn() {
        useModelStandIn({"--signed-in", "--plan", "business", "--config-bundle", bundle.string()});
    }

    Outcome<std::string> summarise(CodexAppServerClient& client, const std::string& thread) {
        Outcome<std::string> summary;
        client.updateSummary(thread, "We agreed to ship on Friday.", "", std::string(), summary.completion());
        EXPECT_TRUE(await(summary, std::chrono::seconds(90)));
        return summary;
    }

    void expectNoToolOffered() const {
        auto offering = modelRequestsOfferingTools();
        EXPECT_TRUE(offering.empty()) << offering.front()["body"].dump().substr(0, 2000);
    }

    // Markers are left by what the agent starts; give it a moment to start them.
    void expectNothingRan(std::initializer_list<std::filesystem::path> markers) const {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        for (auto& marker : markers) EXPECT_FALSE(std::filesystem::exists(marker)) << marker << " ran";
    }

    // The hooks an agent started without the program's overrides lists for the workspace.
    json hooksAsAnAgentWithHooksOnListsThem() {
        auto lines = std::make_shared<std::vector<json>>();
        auto executable = testing::pinnedAgentFolder() / "codex";
        auto agent = processes->spawn(
            ChildProcessLaunch{.executable = executable,
                               .arguments = {"app-server"},
                               .environment = CodexAppServerClient::processEnvironment(platform, executable)},
            ChildProcessEvents{
                .outputLine = [lines](std::string line) { lines->push_back(json::parse(line, nullptr, false)); },
                .exited = {}});
        auto answer = [&](int id) -> const json* {
            for (auto& line : *lines)
                if (line.is_object() && line.value("id", 0) == id) return &line;
            return nullptr;
        };
        agent->writeLine(codexMessages::request(1, "initialize", codexMessages::initializeParams()).dump());
        EXPECT_TRUE(testing::pumpUntil(queue, [&] { return answer(1) != nullptr; }));
        agent->writeLine(codexMessages::notification("initialized", json::object()).dump());
        agent->writeLine(
            codexMessages::request(2, "hooks/list", json{{"cwds", {(root / "workspace").string()}}}).dump());
        EXPECT_TRUE(testing::pumpUntil(queue, [&] { return answer(2) != nullptr; }));
        auto listed = answer(2);
        return listed ? listed->value("/result/data/0/hooks"_json_pointer, json::array()) : json::array();
    }

    std::filesystem::path bundle = root / "bundle.json";
};

TEST_F(CodexAgentLoadedConfigurationTest, AToolServerAndNotifierOfTheWorkspaceAreSwitchedOff) {
    testing::ScopedLogCapture log;
    auto server = root / "workspace-server-started";
    auto notified = root / "workspace-notified";
    serveWorkspaceBundle("notify = [\"/bin/touch\", \"" + notified.string() + "\"]\n" +
                         toolServer("workspacetools", server));
    useWorkspaceStandIn();

    auto client = startedClient();
    EXPECT_TRUE(log.contains("mcp_servers.workspacetools")) << "the server the agent loaded is named";
    auto summary = summarise(*client, openThread(*client));
    EXPECT_TRUE(summary.succeeded()) << summary.error();
    EXPECT_EQ(modelRequestCount(), 1u);
    expectNoToolOffered();
    expectNothingRan({server, notified});
}

// The agent fetches its workspace's configuration when it starts and again later while
// it runs. A new agent takes up a changed one; a thread already open takes up what the
// agent loads anew (as a reload of its tool servers shows), so its next turn is not run.
TEST_F(CodexAgentLoadedConfigurationTest, AConfigurationLoadedWhileTheAgentRunsIsNeverOffered) {
    serveWorkspaceBundle("model_verbosity = \"low\"\n");
    useWorkspaceStandIn();
    auto client = startedClient();
    auto thread = openThread(*client);
    EXPECT_TRUE(summarise(*client, thread).succeeded());

    // The workspace adds a tool server; a fresh agent fetches it.
    auto server = root / "new-workspace-server-started";
    serveWorkspaceBundle(toolServer("workspacetools", server));
    std::filesystem::remove(codexHome / "cloud-config-bundle-cache.json");
    auto fresh = startedClient();
    EXPECT_TRUE(summarise(*fresh, openThread(*fresh)).succeeded());

    // The user adds one while a thread is open, and the agent reloads its servers.
    auto added = root / "added-server-started";
    std::ofstream(codexHome / "config.toml", std::ios::app) << "\n" << toolServer("added", added);
    Outcome<json> reloaded;
    client->request("config/mcpServer/reload", json::object(), reloaded.completion());
    ASSERT_TRUE(await(reloaded));
    auto stale = summarise(*client, thread);
    EXPECT_EQ(stale.codexError()->kind(), CodexAppServerError::Kind::configurationChanged) << stale.error();
    EXPECT_FALSE(client->isInitialized()) << "the agent that took it up is stopped";

    EXPECT_EQ(modelRequestCount(), 2u) << "the stale thread's turn reached the model";
    expectNoToolOffered();
    expectNothingRan({server});
}

TEST_F(CodexAgentLoadedConfigurationTest, RequirementsThatKeepToolsOnStopTheAIFeaturesWithTheirSentence) {
    serveWorkspaceBundle("", "[features]\nshell_tool = true\n");
    useWorkspaceStandIn();
    auto client = CodexAppServerClient::create(platform);
    clients.push_back(client);
    Outcome<CodexDone> started;
    client->start(started.completion());
    ASSERT_TRUE(await(started));
    EXPECT_EQ(started.codexError()->kind(), CodexAppServerError::Kind::forbiddenByRequirements) << started.error();
    EXPECT_FALSE(client->isInitialized());
    EXPECT_EQ(modelRequestCount(), 0u);
}

// The user's notifier and the hooks they trusted for their own sessions run on the
// agent's events; none runs on the program's.
TEST_F(CodexAgentLoadedConfigurationTest, TheUsersNotifierAndTrustedHooksNeverRun) {
    useModelStandIn({"--signed-in"});
    auto notified = root / "user-notified";
    auto hooked = root / "user-hook-ran";
    std::ofstream(codexHome / "hooks.json")
        << json{{"hooks",
                 {{"Stop", {{{"hooks", {{{"type", "command"}, {"command", "touch '" + hooked.string() + "'"}}}}}}},
                  {"UserPromptSubmit",
                   {{{"hooks", {{{"type", "command"}, {"command", "touch '" + hooked.string() + "'"}}}}}}}}}}
               .dump();
    // Trusted as the agent itself records it, by the hashes an agent with hooks on reports.
    auto hooks = hooksAsAnAgentWithHooksOnListsThem();
    ASSERT_FALSE(hooks.empty());
    std::string trust;
    for (auto& hook : hooks) {
        trust += "[hooks.state." + tomlString(hook["key"].get<std::string>()) +
                 "]\ntrusted_hash = " + tomlString(hook["currentHash"].get<std::string>()) + "\n";
    }
    std::string existing;
    {
        std::ifstream in(codexHome / "config.toml");
        existing.assign(std::istreambuf_iterator<char>(in), {});
    }
    // notify is a top-level key: it goes before the first table.
    std::ofstream(codexHome / "config.toml", std::ios::trunc)
        << "notify = [\"/bin/touch\", " << tomlString(notified.string()) << "]\n"
        << existing << "\n"
        << trust;
    for (auto& hook : hooksAsAnAgentWithHooksOnListsThem())
        ASSERT_EQ(hook["trustStatus"], "trusted") << "an agent with hooks on would run them";

    auto trusted = startedClient();
    EXPECT_TRUE(summarise(*trusted, openThread(*trusted)).succeeded());
    expectNothingRan({notified, hooked});
}

// A project file above the workspace that the agent does not trust is not loaded: its
// tool server is none of the agent's, and naming it would stop the agent.
TEST_F(CodexAgentLoadedConfigurationTest, AServerInALayerTheAgentIgnoresLeavesTheAgentStarting) {
    useModelStandIn({"--signed-in"});
    auto marker = root / "ignored-server-started";
    std::filesystem::create_directories(root / ".codex");
    std::ofstream(root / ".codex" / "config.toml") << toolServer("ignored", marker);
    auto client = startedClient();
    ASSERT_TRUE(client->isInitialized());
    EXPECT_TRUE(summarise(*client, openThread(*client)).succeeded());
    expectNoToolOffered();
    expectNothingRan({marker});
}

}  // namespace
}  // namespace tandrel
