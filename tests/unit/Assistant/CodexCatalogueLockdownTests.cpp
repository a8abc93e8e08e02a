/*
 * Exercises the catalogue lockdown against scripted fakes. A manual main queue runs every callback
 * and timer, scripted child processes stand in for the agent executable, files are written to
 * memory, and a fake configuration records what the agent would reread. prepare runs the agent's
 * bundled-model listing, writes a catalogue holding only the chosen model with its tool mode
 * cleared, and returns the override pointing at it. checkStarted asks the running agent what it
 * loaded; only if nothing needs switching off does it run a second child that prints the prompt
 * the model would get, and it rejects any tool found there. checkUnchanged repeats the questions
 * for a thread and reports whether anything differs.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <map>

#include "Assistant/CodexAppServerMessages.h"
#include "Assistant/CodexCatalogueLockdown.h"
#include "Assistant/CodexLaunchArguments.h"
#include "Runtime/Error.h"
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

// Listing output with two models: only the entry whose slug equals the lockdown's model is kept in
// the written catalogue, and its tool_mode must come out null.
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
// One tool, named exec, nested inside a namespace; the unsafe-case table expects that name in the
// log.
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

// What a safe agent reports it loaded, as config/read answers it.
json safeConfiguration(const std::string& catalogue) {
    // Every feature the lockdown switches off is reported as false, so this answer needs no
    // switch-off.
    json features = {{"mentions_v2", true}};
    for (auto feature : codexSwitchedOffFeatures) features[std::string(feature)] = false;
    // Both layers carry version strings; the checked state records them, and a later test looks
    // for the user layer's "sha256:2" in it.
    return {{"config",
             {{"features", features},
              {"mcp_servers", json::object()},
              {"plugins", json::object()},
              {"notify", json::array()},
              {"web_search", "disabled"},
              {"model_catalog_json", catalogue}}},
            {"origins", json::object()},
            {"layers",
             {{{"name", {{"type", "sessionFlags"}}}, {"version", "sha256:1"}},
              {{"name", {{"type", "user"}, {"file", "/home/tester/.codex/config.toml"}}}, {"version", "sha256:2"}}}}};
}

class CodexCatalogueLockdownTest : public ::testing::Test {
protected:
    // The name of the first catalogue file the in-memory temporary files hand out, which the
    // override arguments must point at.
    static constexpr const char* catalogueFile = "/private-tmp/CodexModelCatalogue-1.json";

    // The default overrides come first in the prompt child's arguments, ahead of the catalogue
    // override and any required features.
    CodexAgentLaunch launch(Strings overrides = {"-c", "web_search=\"disabled\""}) {
        return CodexAgentLaunch{
            .executable = "/usr/local/bin/codex",
            .environment = {{"HOME", "/home/tester"}},
            .overrides = std::move(overrides),
            .workingDirectory = "/home/tester/.local/share/Tandrel/SummaryWorkspace",
        };
    }
    void prepare(Outcome<CodexLockedDownLaunch>& outcome) { lockdown->prepare(launch(), outcome.completion()); }
    // The catalogue written, as a start's check gets it.
    CodexLockedDownLaunch prepared() {
        Outcome<CodexLockedDownLaunch> outcome;
        prepare(outcome);
        answer(bundled);
        EXPECT_TRUE(outcome.succeeded()) << outcome.error();
        return outcome.value();
    }
    // The last child prints `output` and exits with `status`; what it reports is run.
    void answer(const std::string& output, int status = 0) {
        // Feeds the output line by line: "a\nb" emits "a" then "b". On the last piece find returns
        // npos and substr takes the rest, and a trailing newline ends the loop without emitting an
        // empty line.
        std::size_t start = 0;
        while (start < output.size()) {
            auto end = output.find('\n', start);
            processes.last().emitLine(output.substr(start, end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        // A non-zero status comes with a standard-error text that the failure cases look for in
        // the log; the queue then runs so the lockdown sees the lines and the exit.
        processes.last().exit(status == 0 ? "" : "Error: unknown command", status);
        queue.runUntilIdle();
    }
    // The running agent, answering from `answers` by method, after the call.
    CodexAgentRequest agent() {
        // Each call is recorded in asked, and its answer is posted to the queue rather than given
        // at once, so nothing completes until the queue runs; a method missing from answers fails
        // with "unknown method".
        return [this](std::string method, json params, CodexCompletion<json> completion) {
            asked.push_back(json{{"method", method}, {"params", params}});
            auto found = answers.find(method);
            queue.post([completion, found, end = answers.end()] {
                if (found == end) return completion(CodexResult<json>::failure(Error("unknown method")));
                completion(CodexResult<json>::success(found->second));
            });
        };
    }

    // Members are built in declaration order, so the queue exists before the fakes and the
    // lockdown that are handed it.
    testing::ManualMainQueue queue;
    testing::ScriptedChildProcesses processes{queue};
    testing::InMemoryTemporaryFiles files;
    testing::FakeCodexConfiguration configuration;
    std::optional<CodexCatalogueLockdown> lockdown{std::in_place, processes, files, configuration, queue};
    // Defaults for an agent that needs nothing switched off: a config pointing at catalogueFile,
    // no requirements, and one working directory with no hooks.
    std::map<std::string, json> answers{{"config/read", safeConfiguration(catalogueFile)},
                                        {"configRequirements/read", {{"requirements", nullptr}}},
                                        {"hooks/list", {{"data", {{{"cwd", "/w"}, {"hooks", json::array()}}}}}}};
    std::vector<json> asked;
};

TEST_F(CodexCatalogueLockdownTest, EveryStartGetsTheAgentsOwnCatalogueToolFreeAndKeepsOnlyAnUnchangedFile) {
    Outcome<CodexLockedDownLaunch> first;
    prepare(first);
    // Preparing spawns the listing child at once with the agent's own executable, environment and
    // working directory, and it finishes only after the child answers.
    ASSERT_EQ(processes.children.size(), 1u);
    EXPECT_EQ(processes.last().launch.executable, "/usr/local/bin/codex");
    EXPECT_EQ(processes.last().launch.arguments, (Strings{"debug", "models", "--bundled"}));
    EXPECT_EQ(processes.last().launch.environment.at("HOME"), "/home/tester");
    EXPECT_EQ(processes.last().launch.workingDirectory, launch().workingDirectory);
    EXPECT_FALSE(first.done());
    answer(bundled);

    const std::filesystem::path file = catalogueFile;
    ASSERT_TRUE(files.exists(file));
    EXPECT_TRUE(files.isClosed(file));
    auto bytes = files.contents(file);
    // The in-memory bytes are read back as text and parsed to inspect the catalogue actually
    // written.
    auto written = json::parse(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    ASSERT_EQ(written["models"].size(), 1u);
    EXPECT_EQ(written["models"][0]["slug"], codexMessages::model);
    EXPECT_TRUE(written["models"][0]["tool_mode"].is_null());

    const Strings catalogueOverride{"-c", "model_catalog_json=\"/private-tmp/CodexModelCatalogue-1.json\""};
    ASSERT_TRUE(first.succeeded()) << first.error();
    EXPECT_EQ(first.value().arguments, catalogueOverride);
    EXPECT_EQ(first.value().catalogue, file);
    // What the agent will read again for every thread: the catalogue.
    auto& parts = first.value().configuration.parts;
    // Only the catalogue file is reported as configuration the agent rereads, which is what lets
    // later checks tell whether it changed.
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].sources.files, std::vector<std::filesystem::path>{file});

    // The next start reads the catalogue again; unchanged, the file is kept.
    Outcome<CodexLockedDownLaunch> again;
    prepare(again);
    // The listing runs again on every start; a file count of one afterwards shows that an
    // identical catalogue reuses the existing file instead of writing another.
    ASSERT_EQ(processes.children.size(), 2u) << "read afresh";
    answer(bundled);
    EXPECT_EQ(again.value().arguments, catalogueOverride);
    EXPECT_EQ(files.files().size(), 1u);

    // A catalogue file that changed or went since it was written is written anew.
    configuration.change();
    // After change() the fake reports the written file as changed, so this start writes a fresh
    // file, ending in -2.
    Outcome<CodexLockedDownLaunch> afterChange;
    prepare(afterChange);
    answer(bundled);
    EXPECT_EQ(afterChange.value().arguments,
              (Strings{"-c", "model_catalog_json=\"/private-tmp/CodexModelCatalogue-2.json\""}));
    EXPECT_TRUE(files.exists("/private-tmp/CodexModelCatalogue-2.json"));
}

// The running agent says what it loaded; only when nothing is left to switch off is
// what the model would be given checked, with exactly the launch's arguments and the
// features the agent's requirements turn on.
TEST_F(CodexCatalogueLockdownTest, AStartedAgentIsJudgedByWhatItLoaded) {
    auto lockedDown = prepared();
    auto& requirements = answers["configRequirements/read"];
    // sleep_tool required on is passed to the prompt child as an override; memories required off
    // adds nothing.
    requirements = {{"requirements", {{"featureRequirements", {{"sleep_tool", true}, {"memories", false}}}}}};
    Outcome<CodexStartedAgentCheck> safe;
    lockdown->checkStarted(launch(), lockedDown, agent(), safe.completion());
    queue.runUntilIdle();
    // Only config/read and configRequirements/read are asked of the agent, the first with layers
    // included and the launch's working directory.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0]["method"], "config/read");
    EXPECT_EQ(asked[0]["params"], (json{{"includeLayers", true}, {"cwd", launch().workingDirectory.string()}}));
    EXPECT_EQ(asked[1]["method"], "configRequirements/read");
    auto expected = launch().overrides;
    // Expected prompt arguments: the launch overrides, then the catalogue override, then each
    // feature the requirements turn on.
    expected.insert(expected.end(), lockedDown.arguments.begin(), lockedDown.arguments.end());
    expected.insert(expected.end(), {"-c", "features.sleep_tool=true"});
    EXPECT_EQ(processes.last().launch.arguments, codexPromptInputArguments(expected));
    // The check waits for the prompt child; once the prompt shows no tool it succeeds with nothing
    // to switch off.
    EXPECT_FALSE(safe.done());
    answer(noTools);
    ASSERT_TRUE(safe.succeeded()) << safe.error();
    EXPECT_TRUE(safe.value().switchOffs.empty());
    EXPECT_EQ(safe.value().checked.catalogue, catalogueFile);
    EXPECT_NE(safe.value().checked.layers.find("sha256:2"), std::string::npos);

    // A tool server it loaded comes back to be switched off; nothing else is run.
    answers["config/read"]["config"]["mcp_servers"] = {{"workspacetools", {{"command", "python3"}, {"enabled", true}}}};
    auto children = processes.children.size();
    Outcome<CodexStartedAgentCheck> serverOn;
    // An enabled tool server makes the check succeed with a switch-off named after the server, and
    // no prompt child is spawned.
    lockdown->checkStarted(launch(), lockedDown, agent(), serverOn.completion());
    queue.runUntilIdle();
    ASSERT_TRUE(serverOn.succeeded()) << serverOn.error();
    ASSERT_EQ(serverOn.value().switchOffs.size(), 1u);
    EXPECT_EQ(serverOn.value().switchOffs[0].name, "workspacetools");
    EXPECT_EQ(processes.children.size(), children);

    // Requirements that keep on what must be off end it with a sentence of their own.
    testing::ScopedLogCapture log;
    // A requirement that keeps on a feature the lockdown must have off fails the check with its
    // own kind and names the feature in the log.
    requirements = {{"requirements", {{"featureRequirements", {{"shell_tool", true}}}}}};
    Outcome<CodexStartedAgentCheck> forbidden;
    lockdown->checkStarted(launch(), lockedDown, agent(), forbidden.completion());
    queue.runUntilIdle();
    EXPECT_EQ(forbidden.codexError()->kind(), Kind::forbiddenByRequirements);
    EXPECT_TRUE(log.contains("shell_tool"));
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
    // Failures at each stage: the listing exiting with 2, a listing without the model, and four
    // prompt outcomes, among them a tool list with no tools array and a bare object.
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
        Outcome<CodexLockedDownLaunch> prepared;
        prepare(prepared);
        answer(c.models, c.modelsStatus);
        std::optional<std::string> error;
        std::optional<Kind> kind;
        // Cases with prompt output need prepare to succeed first; the others must already have
        // ended inside prepare.
        if (c.promptInput) {
            ASSERT_TRUE(prepared.succeeded()) << c.name;
            Outcome<CodexStartedAgentCheck> checked;
            lockdown->checkStarted(launch(), prepared.value(), agent(), checked.completion());
            queue.runUntilIdle();
            answer(*c.promptInput, c.promptStatus);
            ASSERT_TRUE(checked.done()) << c.name;
            error = checked.error();
            kind = checked.codexError()->kind();
        } else {
            ASSERT_TRUE(prepared.done()) << c.name;
            error = prepared.error();
            kind = prepared.codexError()->kind();
        }
        // Every case gives the same kind and the same sentence for the user; only the log, checked
        // below, says which stage failed.
        EXPECT_EQ(kind, Kind::unsafeAgent) << c.name;
        EXPECT_EQ(error, "The AI features cannot run safely with this version of the Codex agent.");
        EXPECT_TRUE(log.contains(c.logged)) << c.name;
    }
}

// Around every thread and turn: the same layers, nothing on, the catalogue untouched,
// and no hook in the thread.
TEST_F(CodexCatalogueLockdownTest, AnAgentStaysCheckedOnlyWhileWhatItLoadedIsUnchanged) {
    auto lockedDown = prepared();
    Outcome<CodexStartedAgentCheck> started;
    lockdown->checkStarted(launch(), lockedDown, agent(), started.completion());
    queue.runUntilIdle();
    answer(noTools);
    ASSERT_TRUE(started.succeeded()) << started.error();
    auto checked = started.value().checked;
    // The answers are copied so each case starts from them and changes one thing only.
    const auto safe = answers;
    struct Case {
        const char* name;
        std::function<void()> change;
        bool unchanged;
    };
    const Case cases[] = {
        {"nothing changed", [] {}, true},
        {"a layer changed its version", [this] { answers["config/read"]["layers"][1]["version"] = "sha256:3"; }, false},
        {"a layer appeared",
         [this] {
             answers["config/read"]["layers"].push_back(
                 {{"name", {{"type", "enterpriseManaged"}, {"id", "ws-1"}, {"name", "policy"}}}, {"version", "x"}});
         },
         false},
        {"a tool server is on",
         [this] {
             answers["config/read"]["config"]["mcp_servers"] = {{"notes", {{"url", "http://x/"}}}};
         },
         false},
        {"the thread runs a hook",
         [this] {
             answers["hooks/list"]["data"][0]["hooks"] = {{{"key", "stop"}, {"isManaged", false}}};
         },
         false},
        {"the catalogue file changed", [this] { configuration.change(); }, false},
    };
    for (const auto& c : cases) {
        answers = safe;
        asked.clear();
        c.change();
        Outcome<bool> unchanged;
        // Passing a thread id adds a hooks/list request for that thread; the completion comes only
        // after the queued answers run.
        lockdown->checkUnchanged(checked, std::string("th-1"), agent(), unchanged.completion());
        EXPECT_FALSE(unchanged.done()) << c.name;
        queue.runUntilIdle();
        ASSERT_TRUE(unchanged.succeeded()) << c.name << ": " << unchanged.error();
        EXPECT_EQ(unchanged.value(), c.unchanged) << c.name;
        // All three requests are made in every case, including those that find a difference, and
        // the hook query is the last of them.
        ASSERT_EQ(asked.size(), 3u) << c.name;
        EXPECT_EQ(asked[2], (json{{"method", "hooks/list"}, {"params", {{"threadId", "th-1"}}}})) << c.name;
    }
    // Without a config/read answer, the agent's failure is passed on as the check's error rather
    // than as a false result.
    answers.erase("config/read");
    Outcome<bool> unanswered;
    lockdown->checkUnchanged(checked, std::nullopt, agent(), unanswered.completion());
    queue.runUntilIdle();
    EXPECT_EQ(unanswered.error(), "unknown method") << "an agent that cannot be asked fails the check";
}

TEST_F(CodexCatalogueLockdownTest, EachStartHasItsOwnStepAndAHungStepEndsItsChild) {
    Outcome<CodexLockedDownLaunch> summary, cleanup;
    prepare(summary);
    prepare(cleanup);
    ASSERT_EQ(processes.children.size(), 2u);
    // The two starts run side by side, each with its own child and timer; one millisecond before
    // stepTimeout neither has ended.
    queue.advance(CodexCatalogueLockdown::stepTimeout - std::chrono::milliseconds(1));
    EXPECT_FALSE(summary.done());
    queue.advance(std::chrono::milliseconds(1));
    // At the timeout both fail as unsafe, and their children's handles are destroyed.
    EXPECT_EQ(summary.codexError()->kind(), Kind::unsafeAgent);
    EXPECT_EQ(cleanup.codexError()->kind(), Kind::unsafeAgent);
    EXPECT_TRUE(processes.children[0]->handleDestroyed && processes.children[1]->handleDestroyed)
        << "the hung agents are ended";
    // No timer is left pending once both steps have ended.
    EXPECT_EQ(queue.delayedCount(), 0u);

    // An agent that cannot be run at all is reported in its own words.
    processes.spawnFailure = "Could not start \u201Ccodex\u201D: /bin/sh cannot be run";
    // A spawn failure is reported in the process layer's own words and, like the other answers,
    // arrives only when the queue runs.
    Outcome<CodexLockedDownLaunch> unstartable;
    prepare(unstartable);
    EXPECT_FALSE(unstartable.done()) << "answers come after the call";
    queue.runUntilIdle();
    EXPECT_EQ(unstartable.error(), "Could not start \u201Ccodex\u201D: /bin/sh cannot be run");
}

}  // namespace
}  // namespace tandrel
