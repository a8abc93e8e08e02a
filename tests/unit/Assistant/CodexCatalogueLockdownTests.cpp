#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Assistant/CodexAppServerMessages.h"
#include "Assistant/CodexCatalogueLockdown.h"
#include "Assistant/CodexLaunchArguments.h"
#include "doubles/Assistant/CodexOutcome.h"
#include "doubles/Assistant/ScriptedChildProcesses.h"
#include "doubles/Audio/InMemoryTemporaryFiles.h"
#include "doubles/Logging/ScopedLogCapture.h"
#include "doubles/Runtime/ManualMainQueue.h"

namespace tandrel {
namespace {

using nlohmann::json;
using testing::Outcome;
using Strings = std::vector<std::string>;
using Kind = CodexAppServerError::Kind;

const std::string bundled = json{{"models",
                                  {{{"slug", "other"}, {"tool_mode", "code_mode_only"}},
                                   {{"slug", std::string(codexMessages::model)},
                                    {"tool_mode", "code_mode_only"},
                                    {"multi_agent_version", "v1"},
                                    {"apply_patch_tool_type", "freeform"}}}}}
                                .dump();
// As the agent prints it: indented, over many lines.
const std::string noTools = json::array({{{"type", "message"}, {"role", "user"}}}).dump(2);
const std::string oneTool =
    json::array({{{"type", "additional_tools"},
                  {"tools", {{{"type", "namespace"}, {"name", "functions"}, {"tools", {{{"name", "exec"}}}}}}}},
                 {{"type", "message"}}})
        .dump(2);

class CodexCatalogueLockdownTest : public ::testing::Test {
protected:
    void prepare(Outcome<Strings>& outcome, Strings overrides = {"-c", "web_search=\"disabled\""}) {
        lockdown->prepare("/usr/local/bin/codex", {{"HOME", "/home/tester"}}, overrides, outcome.completion());
    }
    // The last child prints `output` and exits with `status`; what it reports is run.
    void answer(const std::string& output, int status = 0) {
        std::size_t start = 0;
        while (start < output.size()) {
            auto end = output.find('\n', start);
            processes.last().emitLine(output.substr(start, end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        processes.last().exit(status == 0 ? "" : "Error: unknown command", status);
        queue.runUntilIdle();
    }

    testing::ManualMainQueue queue;
    testing::ScriptedChildProcesses processes{queue};
    testing::InMemoryTemporaryFiles files;
    std::optional<CodexCatalogueLockdown> lockdown{std::in_place, processes, files, queue};
};

TEST_F(CodexCatalogueLockdownTest, TheAgentsOwnEntryIsWrittenAndCheckedThenRemembered) {
    Outcome<Strings> first;
    prepare(first);
    ASSERT_EQ(processes.children.size(), 1u);
    EXPECT_EQ(processes.last().launch.executable, "/usr/local/bin/codex");
    EXPECT_EQ(processes.last().launch.arguments, (Strings{"debug", "models", "--bundled"}));
    EXPECT_EQ(processes.last().launch.environment.at("HOME"), "/home/tester");
    answer(bundled);

    const std::filesystem::path file = "/private-tmp/CodexModelCatalogue-1.json";
    ASSERT_TRUE(files.exists(file));
    EXPECT_TRUE(files.isClosed(file));
    auto bytes = files.contents(file);
    auto written = json::parse(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    ASSERT_EQ(written["models"].size(), 1u);
    EXPECT_EQ(written["models"][0]["slug"], codexMessages::model);
    EXPECT_TRUE(written["models"][0]["tool_mode"].is_null());

    // The check runs exactly what will be launched, catalogue included.
    const Strings catalogueOverride{"-c", "model_catalog_json=\"/private-tmp/CodexModelCatalogue-1.json\""};
    ASSERT_EQ(processes.children.size(), 2u);
    EXPECT_EQ(processes.last().launch.arguments,
              codexPromptInputArguments({"-c", "web_search=\"disabled\"", catalogueOverride[0], catalogueOverride[1]}));
    EXPECT_FALSE(first.done());
    answer(noTools);
    EXPECT_EQ(first.value(), catalogueOverride);

    Outcome<Strings> again;
    prepare(again);
    EXPECT_EQ(again.value(), catalogueOverride) << "known at once";
    EXPECT_EQ(processes.children.size(), 2u);

    // Other overrides are checked anew; the same catalogue keeps its file.
    Outcome<Strings> other;
    prepare(other, {"-c", "mcp_servers.github.enabled=false"});
    ASSERT_EQ(processes.children.size(), 3u);
    answer(bundled);
    answer(noTools);
    EXPECT_EQ(other.value(), catalogueOverride);
    EXPECT_EQ(files.files().size(), 1u);
}

TEST_F(CodexCatalogueLockdownTest, WhatCannotBeMadeSureIsUnsafeAndCheckedAgainNextTime) {
    struct Case {
        const char* name;
        std::string models;
        int modelsStatus;
        std::optional<std::string> promptInput;  // none: the check ends before it
        int promptStatus;
        const char* logged;
    };
    const Case cases[] = {
        {"the catalogue command fails", bundled, 2, std::nullopt, 0, "unknown command"},
        {"no entry for the model", R"({"models":[{"slug":"other"}]})", 0, std::nullopt, 0, "has no entry for"},
        {"a tool is still offered", bundled, 0, oneTool, 0, "functions.exec"},
        {"the prompt is in an unknown form", bundled, 0, "{}", 0, "not in a form"},
        {"the prompt command fails", bundled, 0, noTools, 1, "unknown command"},
    };
    for (const auto& c : cases) {
        testing::ScopedLogCapture log;
        Outcome<Strings> outcome;
        prepare(outcome);
        answer(c.models, c.modelsStatus);
        if (c.promptInput) answer(*c.promptInput, c.promptStatus);
        ASSERT_TRUE(outcome.done()) << c.name;
        EXPECT_EQ(outcome.codexError()->kind(), Kind::unsafeAgent) << c.name;
        EXPECT_EQ(outcome.error(), "The AI features cannot run safely with this version of the Codex agent.");
        EXPECT_TRUE(log.contains(c.logged)) << c.name;

        auto before = processes.children.size();
        Outcome<Strings> next;
        prepare(next);
        EXPECT_EQ(processes.children.size(), before + 1) << c.name << ": a failure is not remembered";
        answer(bundled);
        answer(noTools);
        EXPECT_TRUE(next.succeeded()) << c.name;
        lockdown.emplace(processes, files, queue);  // nothing remembered for the next case
    }
}

TEST_F(CodexCatalogueLockdownTest, StartsJoinOneCheckAndAHungStepEndsItsChild) {
    Outcome<Strings> summary, cleanup;
    prepare(summary);
    prepare(cleanup);
    ASSERT_EQ(processes.children.size(), 1u);
    queue.advance(CodexCatalogueLockdown::stepTimeout - std::chrono::milliseconds(1));
    EXPECT_FALSE(summary.done());
    queue.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(summary.codexError()->kind(), Kind::unsafeAgent);
    EXPECT_EQ(cleanup.codexError()->kind(), Kind::unsafeAgent);
    EXPECT_TRUE(processes.last().handleDestroyed) << "the hung agent is ended";
    EXPECT_EQ(queue.delayedCount(), 0u);

    processes.spawnFailure = "No such file or directory";
    Outcome<Strings> unstartable;
    prepare(unstartable);
    EXPECT_FALSE(unstartable.done()) << "answers come after the call";
    queue.runUntilIdle();
    EXPECT_EQ(unstartable.codexError()->kind(), Kind::unsafeAgent);
}

}  // namespace
}  // namespace tandrel
