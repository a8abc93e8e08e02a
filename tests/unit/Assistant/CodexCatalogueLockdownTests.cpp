#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Assistant/CodexAppServerMessages.h"
#include "Assistant/CodexCatalogueLockdown.h"
#include "Assistant/CodexLaunchArguments.h"
#include "doubles/Assistant/CodexOutcome.h"
#include "doubles/Assistant/FakeCodexConfiguration.h"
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
const std::string noTools =
    json::array({{{"type", "message"}, {"role", "user"}, {"content", {{{"type", "input_text"}, {"text", "Hi"}}}}}})
        .dump(2);
const std::string oneTool =
    json::array({{{"type", "additional_tools"},
                  {"tools", {{{"type", "namespace"}, {"name", "functions"}, {"tools", {{{"name", "exec"}}}}}}}},
                 {{"type", "message"}}})
        .dump(2);

// A prompt with a tool list in a form of its own: no "tools" array anywhere.
const std::string toolsInAnotherForm = json::array({{{"type", "message"},
                                                     {"role", "user"},
                                                     {"content", {{{"type", "input_text"}, {"text", "Hi"}}}},
                                                     {"functions", {{"exec", {{"description", "runs commands"}}}}}}})
                                           .dump(2);

class CodexCatalogueLockdownTest : public ::testing::Test {
protected:
    CodexAgentLaunch launch(Strings overrides) {
        return CodexAgentLaunch{
            .executable = "/usr/local/bin/codex",
            .environment = {{"HOME", "/home/tester"}},
            .overrides = std::move(overrides),
            .workingDirectory = "/home/tester/.local/share/Tandrel/SummaryWorkspace",
            .codexHome = "/home/tester/.codex",
            .configuration = {.parts = {{.sources = {.files = {"/home/tester/.codex/config.toml"}, .folders = {}},
                                         .state = "layers as the overrides were read"}}},
        };
    }
    void prepare(Outcome<CodexLockedDownLaunch>& outcome, Strings overrides = {"-c", "web_search=\"disabled\""}) {
        lockdown->prepare(launch(std::move(overrides)), outcome.completion());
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
    testing::FakeCodexConfiguration configuration;
    std::optional<CodexCatalogueLockdown> lockdown{std::in_place, processes, files, configuration, queue};
};

TEST_F(CodexCatalogueLockdownTest, EveryStartChecksTheAgentAsItWillRunAndKeepsOnlyAnUnchangedCatalogue) {
    Outcome<CodexLockedDownLaunch> first;
    prepare(first);
    ASSERT_EQ(processes.children.size(), 1u);
    EXPECT_EQ(processes.last().launch.executable, "/usr/local/bin/codex");
    EXPECT_EQ(processes.last().launch.arguments, (Strings{"debug", "models", "--bundled"}));
    EXPECT_EQ(processes.last().launch.environment.at("HOME"), "/home/tester");
    EXPECT_EQ(processes.last().launch.workingDirectory, launch({}).workingDirectory);
    answer(bundled);

    const std::filesystem::path file = "/private-tmp/CodexModelCatalogue-1.json";
    ASSERT_TRUE(files.exists(file));
    EXPECT_TRUE(files.isClosed(file));
    auto bytes = files.contents(file);
    auto written = json::parse(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    ASSERT_EQ(written["models"].size(), 1u);
    EXPECT_EQ(written["models"][0]["slug"], codexMessages::model);
    EXPECT_TRUE(written["models"][0]["tool_mode"].is_null());

    // The check runs exactly what will be launched, catalogue included, where it will run.
    const Strings catalogueOverride{"-c", "model_catalog_json=\"/private-tmp/CodexModelCatalogue-1.json\""};
    ASSERT_EQ(processes.children.size(), 2u);
    EXPECT_EQ(processes.last().launch.arguments,
              codexPromptInputArguments({"-c", "web_search=\"disabled\"", catalogueOverride[0], catalogueOverride[1]}));
    EXPECT_EQ(processes.last().launch.workingDirectory, launch({}).workingDirectory);
    EXPECT_FALSE(first.done());
    answer(noTools);
    ASSERT_TRUE(first.succeeded()) << first.error();
    EXPECT_EQ(first.value().arguments, catalogueOverride);
    // What the agent will read again for every thread: the layers, and the catalogue.
    auto& parts = first.value().configuration.parts;
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].state, "layers as the overrides were read");
    EXPECT_EQ(parts[1].sources.files, std::vector<std::filesystem::path>{file});

    // The next start is checked again; its catalogue is unchanged, so the file is kept.
    Outcome<CodexLockedDownLaunch> again;
    prepare(again);
    ASSERT_EQ(processes.children.size(), 3u) << "checked afresh";
    answer(bundled);
    answer(noTools);
    EXPECT_EQ(again.value().arguments, catalogueOverride);
    EXPECT_EQ(files.files().size(), 1u);

    // A catalogue file that changed or went since it was written is written anew.
    configuration.change();
    Outcome<CodexLockedDownLaunch> afterChange;
    prepare(afterChange);
    answer(bundled);
    answer(noTools);
    EXPECT_EQ(afterChange.value().arguments,
              (Strings{"-c", "model_catalog_json=\"/private-tmp/CodexModelCatalogue-2.json\""}));
    EXPECT_TRUE(files.exists("/private-tmp/CodexModelCatalogue-2.json"));
}

TEST_F(CodexCatalogueLockdownTest, WhatCannotBeMadeSureIsUnsafe) {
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
        {"a tool is still offered", bundled, 0, oneTool, 0, "exec"},
        {"a tool list in another form", bundled, 0, toolsInAnotherForm, 0, "functions"},
        {"the prompt is in an unknown form", bundled, 0, "{}", 0, "not text alone"},
        {"the prompt command fails", bundled, 0, noTools, 1, "unknown command"},
    };
    for (const auto& c : cases) {
        testing::ScopedLogCapture log;
        Outcome<CodexLockedDownLaunch> outcome;
        prepare(outcome);
        answer(c.models, c.modelsStatus);
        if (c.promptInput) answer(*c.promptInput, c.promptStatus);
        ASSERT_TRUE(outcome.done()) << c.name;
        EXPECT_EQ(outcome.codexError()->kind(), Kind::unsafeAgent) << c.name;
        EXPECT_EQ(outcome.error(), "The AI features cannot run safely with this version of the Codex agent.");
        EXPECT_TRUE(log.contains(c.logged)) << c.name;
    }
}

TEST_F(CodexCatalogueLockdownTest, EachStartHasItsOwnCheckAndAHungStepEndsItsChild) {
    Outcome<CodexLockedDownLaunch> summary, cleanup;
    prepare(summary);
    prepare(cleanup);
    ASSERT_EQ(processes.children.size(), 2u);
    queue.advance(CodexCatalogueLockdown::stepTimeout - std::chrono::milliseconds(1));
    EXPECT_FALSE(summary.done());
    queue.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(summary.codexError()->kind(), Kind::unsafeAgent);
    EXPECT_EQ(cleanup.codexError()->kind(), Kind::unsafeAgent);
    EXPECT_TRUE(processes.children[0]->handleDestroyed && processes.children[1]->handleDestroyed)
        << "the hung agents are ended";
    EXPECT_EQ(queue.delayedCount(), 0u);

    processes.spawnFailure = "No such file or directory";
    Outcome<CodexLockedDownLaunch> unstartable;
    prepare(unstartable);
    EXPECT_FALSE(unstartable.done()) << "answers come after the call";
    queue.runUntilIdle();
    EXPECT_EQ(unstartable.codexError()->kind(), Kind::unsafeAgent);
}

}  // namespace
}  // namespace tandrel
