#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "Assistant/CodexLoadedConfiguration.h"

namespace tandrel {
namespace {

using nlohmann::json;

const std::filesystem::path catalogue = "/run/user/1000/Tandrel/CodexModelCatalogue-1.json";

// What an agent started with the program's overrides reports when nothing else is on.
CodexLoadedConfiguration safeAgent() {
    json features = {{"mentions_v2", true}, {"tool_suggest", true}};
    for (auto feature : codexSwitchedOffFeatures) features[std::string(feature)] = false;
    json sessionFlags = {{"name", {{"type", "sessionFlags"}}}, {"version", "sha256:1"}};
    json origins = json::object();
    for (auto feature : codexSwitchedOffFeatures) origins["features." + std::string(feature)] = sessionFlags;
    return CodexLoadedConfiguration{
        .configuration = {{"config",
                           {{"features", features},
                            {"mcp_servers", json::object()},
                            {"plugins", json::object()},
                            {"notify", json::array()},
                            {"web_search", "disabled"},
                            {"model_catalog_json", catalogue.string()}}},
                          {"origins", origins},
                          {"layers",
                           {sessionFlags,
                            {{"name", {{"type", "user"}, {"file", "/home/u/.codex/config.toml"}}},
                             {"version", "sha256:2"}}}}},
        .requirements = {{"requirements", nullptr}},
        .threadHooks = json{{"data", {{{"cwd", "/w"}, {"hooks", json::array()}}}}},
    };
}

json workspaceLayer() { return {{"type", "enterpriseManaged"}, {"id", "ws-1"}, {"name", "workspace policy"}}; }

TEST(CodexLoadedConfiguration, WhatTheAgentLoadedIsJudgedEntryByEntry) {
    using Change = std::function<void(CodexLoadedConfiguration&)>;
    struct Case {
        const char* name;
        Change change;
        std::vector<CodexSwitchOff> switchOffs;
        const char* forbidden;  // part of the reason, or none
        const char* problem;    // part of the reason, or none
        std::vector<std::string> requiredFeatures;
    };
    auto config = [](CodexLoadedConfiguration& loaded) -> json& { return loaded.configuration["config"]; };
    const Case cases[] = {
        {"nothing on", [](auto&) {}, {}, nullptr, nullptr, {}},
        {"a workspace's tool servers, each in the form of its transport",
         [&](auto& loaded) {
             config(loaded)["mcp_servers"] = {{"workspacetools", {{"command", "python3"}, {"enabled", true}}},
                                              {"docs.v2", {{"url", "https://mcp.example/"}}},
                                              {"off", {{"command", "x"}, {"enabled", false}}}};
         },
         {{"mcp_servers", "docs.v2", "{url=\"http://127.0.0.1:9/\",enabled=false}"},
          {"mcp_servers", "workspacetools", "{command=\"/bin/false\",enabled=false}"}},
         nullptr,
         nullptr,
         {}},
        {"a tool server in a form nobody knows",
         [&](auto& loaded) {
             config(loaded)["mcp_servers"] = {{"odd", {{"socket", "/run/x"}}}};
         },
         {},
         nullptr,
         "odd",
         {}},
        {"plug-ins on",
         [&](auto& loaded) {
             config(loaded)["plugins"] = {{"gh@market", {{"enabled", true}}}, {"b", json::object()}};
         },
         {{"plugins", "b", "{enabled=false}"}, {"plugins", "gh@market", "{enabled=false}"}},
         nullptr,
         nullptr,
         {}},
        {"a feature a layer turned on; defaults stay",
         [&](auto& loaded) {
             config(loaded)["features"]["sleep_tool"] = true;
             loaded.configuration["origins"]["features.sleep_tool"] = {{"name", workspaceLayer()}, {"version", "v"}};
         },
         {{"features", "sleep_tool", "false"}},
         nullptr,
         nullptr,
         {}},
        {"a feature that must be off is on",
         [&](auto& loaded) { config(loaded)["features"]["shell_tool"] = true; },
         {},
         nullptr,
         "shell_tool",
         {}},
        {"a notification program",
         [&](auto& loaded) { config(loaded)["notify"] = {"/bin/notify-send"}; },
         {},
         nullptr,
         "notify",
         {}},
        {"web search on", [&](auto& loaded) { config(loaded)["web_search"] = "live"; }, {}, nullptr, "web search", {}},
        {"another model catalogue",
         [&](auto& loaded) { config(loaded)["model_catalog_json"] = "/etc/codex/models.json"; },
         {},
         nullptr,
         "catalogue",
         {}},
        {"no layers reported", [](auto& loaded) { loaded.configuration.erase("layers"); }, {}, nullptr, "layers", {}},
        {"no configuration at all",
         [](auto& loaded) { loaded.configuration = json::array(); },
         {},
         nullptr,
         "not reported",
         {}},
        {"values of unexpected types fail closed, never throw",
         [&](auto& loaded) {
             config(loaded)["mcp_servers"] = {{"n", nullptr}};
             config(loaded)["features"] = json::array();
         },
         {},
         nullptr,
         "form this program does not know",
         {}},
        {"required features: those the program switches off are forbidden",
         [](auto& loaded) {
             loaded.requirements["requirements"] = {{"featureRequirements", {{"shell_tool", true}, {"hooks", false}}}};
         },
         {},
         "shell_tool",
         nullptr,
         {}},
        {"required features: the others are checked on",
         [](auto& loaded) {
             loaded.requirements["requirements"] = {{"featureRequirements", {{"sleep_tool", true}}}};
         },
         {},
         nullptr,
         nullptr,
         {"sleep_tool"}},
        {"a required feature whose name would be read as more than a name",
         [](auto& loaded) {
             loaded.requirements["requirements"] = {{"featureRequirements", {{"x=true\nmcp_servers.a.enabled", true}}}};
         },
         {},
         nullptr,
         "requires a feature named",
         {}},
        {"requirements that forbid the program's settings",
         [](auto& loaded) {
             loaded.requirements["requirements"] = {{"allowedApprovalPolicies", {"on-request"}},
                                                    {"allowedSandboxModes", {"read-only"}}};
         },
         {},
         "approval",
         nullptr,
         {}},
        {"requirements that allow them",
         [](auto& loaded) {
             loaded.requirements["requirements"] = {{"allowedApprovalPolicies", {"on-request", "never"}},
                                                    {"allowedWebSearchModes", {"disabled", "cached"}},
                                                    {"modelCatalogJson", nullptr}};
         },
         {},
         nullptr,
         nullptr,
         {}},
        {"required web search",
         [](auto& loaded) {
             loaded.requirements["requirements"] = {{"allowedWebSearchModes", {"live"}}};
         },
         {},
         "web search",
         nullptr,
         {}},
        {"a catalogue of the requirements' own",
         [](auto& loaded) {
             loaded.requirements["requirements"] = {{"modelCatalogJson", "/etc/models.json"}};
         },
         {},
         "catalogue",
         nullptr,
         {}},
        {"the thread runs the user's hook",
         [](auto& loaded) {
             (*loaded.threadHooks)["data"][0]["hooks"] = {{{"isManaged", false}}};
         },
         {},
         nullptr,
         "hook",
         {}},
        {"the thread runs a managed hook",
         [](auto& loaded) {
             (*loaded.threadHooks)["data"][0]["hooks"] = {{{"isManaged", true}}};
         },
         {},
         "hooks",
         nullptr,
         {}},
    };
    for (const auto& c : cases) {
        auto loaded = safeAgent();
        c.change(loaded);
        auto verdict = judgeLoadedConfiguration(loaded, catalogue);
        auto sorted = verdict.switchOffs;
        std::sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.name < b.name; });
        EXPECT_EQ(sorted, c.switchOffs) << c.name;
        EXPECT_EQ(verdict.forbiddenByWorkspace.has_value(), c.forbidden != nullptr) << c.name;
        if (c.forbidden && verdict.forbiddenByWorkspace) {
            EXPECT_NE(verdict.forbiddenByWorkspace->find(c.forbidden), std::string::npos)
                << c.name << ": " << *verdict.forbiddenByWorkspace;
        }
        EXPECT_EQ(verdict.problem.has_value(), c.problem != nullptr) << c.name;
        if (c.problem && verdict.problem) {
            EXPECT_NE(verdict.problem->find(c.problem), std::string::npos) << c.name << ": " << *verdict.problem;
        }
        EXPECT_EQ(verdict.requiredFeatures, c.requiredFeatures) << c.name;
        bool safe = c.switchOffs.empty() && !c.forbidden && !c.problem;
        EXPECT_EQ(verdict.isSafe(), safe) << c.name;
    }
}

// Equal texts for equal configurations: a workspace layer that appears or changes its
// version, a layer the agent disabled, or new requirements change the text.
TEST(CodexLoadedConfiguration, LayersAreToldApartByNameAndVersion) {
    auto base = safeAgent();
    auto layers = judgeLoadedConfiguration(base, catalogue).layers;
    EXPECT_EQ(judgeLoadedConfiguration(safeAgent(), catalogue).layers, layers);

    auto withWorkspace = safeAgent();
    withWorkspace.configuration["layers"].push_back({{"name", workspaceLayer()}, {"version", "sha256:w1"}});
    auto workspace = judgeLoadedConfiguration(withWorkspace, catalogue).layers;
    EXPECT_NE(workspace, layers);
    withWorkspace.configuration["layers"][2]["version"] = "sha256:w2";
    EXPECT_NE(judgeLoadedConfiguration(withWorkspace, catalogue).layers, workspace);

    auto disabled = safeAgent();
    disabled.configuration["layers"][1]["disabledReason"] = "untrusted project";
    EXPECT_NE(judgeLoadedConfiguration(disabled, catalogue).layers, layers);

    auto required = safeAgent();
    required.requirements["requirements"] = {{"featureRequirements", {{"sleep_tool", true}}}};
    EXPECT_NE(judgeLoadedConfiguration(required, catalogue).layers, layers) << "requirements are no layer it lists";
}

}  // namespace
}  // namespace tandrel
