/*
 * Drives the app-server client against scripted child processes, a fake configuration, a fake tool
 * lockdown and a manually pumped main queue, so every launch, written line, emitted line and timer
 * is under the test's control. The fixture builds one platform from those doubles. Each test
 * creates a client, takes it through the initialize handshake, then emits JSON lines as the agent
 * and inspects what the client wrote back. Completions run only when the queue runs, so tests call
 * runUntilIdle or advance before reading an Outcome. CodexTurnTest adds a started client and
 * helpers for one turn with thread "th" and turn "tu".
 */
#include <gtest/gtest.h>

#include <deque>

#include <nlohmann/json.hpp>

#include "Assistant/CodexAgentInvocation.h"
#include "Assistant/CodexAppServerClient.h"
#include "Assistant/CodexLaunchArguments.h"
#include "doubles/Assistant/CodexOutcome.h"
#include "doubles/Assistant/FakeCodexConfiguration.h"
#include "doubles/Assistant/FakeCodexToolLockdown.h"
#include "doubles/Assistant/ScriptedChildProcesses.h"
#include "doubles/Logging/ScopedLogCapture.h"
#include "doubles/Runtime/ManualMainQueue.h"

namespace tandrel {
namespace {

using nlohmann::json;
using testing::ManualMainQueue;
using testing::Outcome;
using testing::ScriptedChild;
using Kind = CodexAppServerError::Kind;

// Each test gets a fresh fixture, so the executable set, the environment and the fakes start from
// these defaults; tests change them before creating a client.
class CodexAppServerClientTest : public ::testing::Test {
protected:
    CodexAppServerClientTest() {
        // The default executable location. Tests that need another search result replace or clear
        // this set before makeClient, because creating a client looks the executable up and throws
        // without one.
        processes.executables.insert("/usr/local/bin/codex");
        // PATH deliberately holds the relative component "bin", which
        // TheFirstExecutableCandidateThatExistsIsUsed relies on. LANG is later expected to reach
        // the agent's environment unchanged.
        processes.variables = {{"PATH", "/usr/bin:bin"}, {"HOME", "/home/tester"}, {"LANG", "C.UTF-8"}};
    }

    // Every client in a test shares this platform and therefore the same doubles; create throws
    // CodexAppServerError when no executable is found.
    std::shared_ptr<CodexAppServerClient> makeClient() { return CodexAppServerClient::create(platform); }

    // A client whose handshake has completed.
    std::shared_ptr<CodexAppServerClient> startedClient() {
        auto client = makeClient();
        Outcome<CodexDone> started;
        client->start(started.completion());
        // A new client's initialize request always carries id 1, so this line answers it. An empty
        // result is enough to complete the handshake.
        child().emitLine(R"({"id":1,"result":{}})");
        // start's completion is posted to the queue, not run inline, so the queue must run before
        // started can be checked.
        queue.runUntilIdle();
        // EXPECT rather than ASSERT, so the client is still returned on failure and the error text
        // is printed.
        EXPECT_TRUE(started.succeeded()) << started.error();
        return client;
    }

    // processes.last() is the most recently launched child, so after a restart this follows the
    // new agent.
    ScriptedChild& child() { return processes.last(); }
    // Lines are indexed in write order. On a started client, index 0 is initialize and index 1 is
    // the initialized notification, so a test's first request is at index 2.
    json written(std::size_t index) { return json::parse(child().writtenLines.at(index)); }
    json lastWritten() { return json::parse(child().writtenLines.back()); }

    // Declaration order matters: processes takes queue in its initializer, and platform is built
    // from all four members declared before it. Members are constructed in declaration order.
    ManualMainQueue queue;
    testing::ScriptedChildProcesses processes{queue};
    testing::FakeCodexConfiguration configuration;
    testing::FakeCodexToolLockdown toolLockdown;
    // The last argument is the working directory for the agent and its threads;
    // ThreadsAreStartedInTheWorkspaceAsEphemeral expects it to exist once a thread is started.
    CodexAgentPlatform platform{processes, configuration, toolLockdown, queue,
                                ::testing::TempDir() + "/SummaryWorkspace"};
};

TEST_F(CodexAppServerClientTest, WithoutAnExecutableNothingIsCreated) {
    processes.executables.clear();
    try {
        // makeClient must throw before launching anything; reaching FAIL means a client was
        // created without an executable.
        makeClient();
        FAIL() << "created";
    } catch (const CodexAppServerError& error) {
        EXPECT_EQ(error.kind(), Kind::executableNotFound);
        EXPECT_STREQ(error.what(), "Codex CLI was not found. Install or update Codex, then try again.");
    }
    // isExecutableAvailable answers the same question without throwing, and no child may exist
    // after either call.
    EXPECT_FALSE(CodexAppServerClient::isExecutableAvailable(platform));
    EXPECT_TRUE(processes.children.empty());
}

TEST_F(CodexAppServerClientTest, TheFirstExecutableCandidateThatExistsIsUsed) {
    processes.executables = {"/usr/bin/codex", "/home/tester/.npm-global/bin/codex"};
    // Both candidates exist, yet the home-folder one is returned although /usr/bin is on PATH. So
    // PATH is not searched first, and the first existing candidate wins.
    EXPECT_EQ(CodexAppServerClient::findExecutable(platform), "/home/tester/.npm-global/bin/codex");
    processes.executables = {"bin/codex"};  // relative PATH components are never searched
    // With only a relative path present nothing qualifies, and the result is nullopt rather than
    // an error.
    EXPECT_EQ(CodexAppServerClient::findExecutable(platform), std::nullopt);
}

TEST_F(CodexAppServerClientTest, StartLaunchesTheAgentAndShakesHands) {
    auto client = makeClient();
    Outcome<CodexDone> started;
    client->start(started.completion());

    auto& launch = child().launch;
    EXPECT_EQ(launch.executable, "/usr/local/bin/codex");
    // The lockdown must be shown the same overrides, executable, environment and working directory
    // as the real launch. If any of them differed, its check would vouch for a different process.
    auto overrides = codexConfigurationOverrides();
    ASSERT_EQ(toolLockdown.launches.size(), 1u);
    auto& checked = toolLockdown.launches.back();
    EXPECT_EQ(checked.overrides, overrides) << "the lockdown checks exactly what is launched";
    EXPECT_EQ(checked.executable, "/usr/local/bin/codex");
    EXPECT_EQ(checked.environment, launch.environment);
    EXPECT_EQ(launch.workingDirectory, platform.summaryWorkspace()) << "where its threads run";
    EXPECT_EQ(checked.workingDirectory, launch.workingDirectory);
    // The expected argument list is "app-server", then the base overrides, then whatever arguments
    // the lockdown adds, in that order.
    auto expected = overrides;
    expected.insert(expected.begin(), "app-server");
    expected.insert(expected.end(), toolLockdown.arguments.begin(), toolLockdown.arguments.end());
    EXPECT_EQ(launch.arguments, expected);
    // The agent's PATH is not the fixture's "/usr/bin:bin". NO_COLOR is added and LANG is passed
    // through.
    EXPECT_EQ(launch.environment.at("PATH"), "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin");
    EXPECT_EQ(launch.environment.at("NO_COLOR"), "1");
    EXPECT_EQ(launch.environment.at("LANG"), "C.UTF-8");
    // Before any answer, only the initialize request has been written, with id 1.
    EXPECT_EQ(child().writtenLines,
              std::vector<std::string>{R"({"id":1,"method":"initialize","params":{"capabilities":{"experimentalApi":)"
                                       R"(true},"clientInfo":{"name":"Tandrel","title":"Tandrel","version":"1.0"}}})"});
    // Running the queue without a response must leave start pending.
    queue.runUntilIdle();
    EXPECT_FALSE(started.done());

    // The response is handled inside emitLine: the initialized notification and the lockdown's
    // started check both happen before the queue runs.
    child().emitLine(R"({"id":1,"result":{"userAgent":"x"}})");
    EXPECT_EQ(child().writtenLines.back(), R"({"method":"initialized","params":{}})");
    EXPECT_EQ(toolLockdown.startedChecks.size(), 1u) << "what the agent loaded is checked before it counts as started";
    EXPECT_FALSE(started.done()) << "completions never run inside the call that caused them";
    queue.runUntilIdle();
    EXPECT_TRUE(started.succeeded());
    EXPECT_TRUE(client->isInitialized());

    // Once initialized, start succeeds without launching or writing: there is still one child and
    // only the two handshake lines.
    Outcome<CodexDone> again;
    client->start(again.completion());
    queue.runUntilIdle();
    EXPECT_TRUE(again.succeeded());
    EXPECT_EQ(processes.children.size(), 1u);
    EXPECT_EQ(child().writtenLines.size(), 2u);
}

// What the running agent reports it loaded decides: what gives the model tools is
// switched off by name on a fresh agent, which is checked again; an agent that keeps
// loading more gives up.
TEST_F(CodexAppServerClientTest, WhatTheRunningAgentLoadedIsSwitchedOffOnAFreshAgent) {
    const CodexSwitchOff server{.table = "mcp_servers", .name = "workspacetools", .value = "{enabled=false}"};
    const CodexSwitchOff feature{.table = "features", .name = "sleep_tool", .value = "false"};
    // Judging by the loop below, each entry is what one successive agent reports loading: agent
    // one the server, agent two the feature, and the third agent is then expected to start.
    toolLockdown.switchOffsFound = {{server}, {feature}};
    auto client = makeClient();
    Outcome<CodexDone> started;
    client->start(started.completion());
    // Each round answers whatever was last written with an empty result. While findings need
    // switching off, the client ends that agent and launches another, so the child count grows by
    // one per round.
    for (std::size_t agent = 1; agent <= 3; ++agent) {
        ASSERT_EQ(processes.children.size(), agent);
        child().emitLine(json{{"id", lastWritten()["id"]}, {"result", json::object()}}.dump());
        queue.runUntilIdle();
    }
    EXPECT_TRUE(started.succeeded()) << started.error();
    // The first two agents were replaced, so their handles were destroyed; only the third remains.
    EXPECT_TRUE(processes.children[0]->handleDestroyed && processes.children[1]->handleDestroyed);
    auto expected = codexConfigurationOverrides();
    // Switch-offs accumulate: the third launch carries both the server's and the feature's
    // arguments after the base overrides.
    for (auto& argument : codexSwitchOffArguments({server, feature})) expected.push_back(argument);
    EXPECT_EQ(toolLockdown.launches.back().overrides, expected) << "the switch-offs of every earlier agent";

    // Every agent reports the same server again, so no launch ever settles.
    toolLockdown.switchOffsFound = {{server}, {server}, {server}};
    auto restless = makeClient();
    Outcome<CodexDone> refused;
    restless->start(refused.completion());
    // After configurationChangeAttempts agents the client stops trying, ends the last agent and
    // fails start.
    for (int agent = 1; agent <= CodexAppServerClient::configurationChangeAttempts; ++agent) {
        child().emitLine(json{{"id", lastWritten()["id"]}, {"result", json::object()}}.dump());
        queue.runUntilIdle();
    }
    EXPECT_EQ(refused.codexError()->kind(), Kind::configurationKeptChanging);
    EXPECT_EQ(refused.error(), "The Codex agent's configuration kept changing while it was checked. Try again later.");
    EXPECT_TRUE(child().handleDestroyed);
    EXPECT_FALSE(restless->isInitialized());
}

// One home for the program and the agent: without HOME, the agent is given the one
// the program reads its configuration from; a relative CODEX_HOME is made absolute,
// as the agent runs in another folder.
TEST_F(CodexAppServerClientTest, TheAgentUsesTheHomeTheProgramReads) {
    processes.variables.erase("HOME");
    processes.home = "/var/lib/tester";
    // codexAgentLaunch builds the launch description without starting anything. With HOME removed,
    // HOME comes from processes.home, and no CODEX_HOME is added when none was set.
    auto launch = codexAgentLaunch(platform, "/usr/local/bin/codex", {});
    EXPECT_EQ(launch.environment.at("HOME"), "/var/lib/tester");
    EXPECT_EQ(launch.environment.count("CODEX_HOME"), 0u);

    // A relative CODEX_HOME would resolve against the agent's own working directory, the
    // workspace, which is why it is expected to be absolute.
    processes.variables["CODEX_HOME"] = "relative-codex";
    launch = codexAgentLaunch(platform, "/usr/local/bin/codex", {});
    EXPECT_TRUE(std::filesystem::path(launch.environment.at("CODEX_HOME")).is_absolute());
}

TEST_F(CodexAppServerClientTest, ASecondStartWhileOneIsInFlightJoinsIt) {
    auto client = makeClient();
    Outcome<CodexDone> first, second;
    // The second start joins the one in flight: one child and one initialize line, and a single
    // answer completes both outcomes.
    client->start(first.completion());
    client->start(second.completion());
    EXPECT_EQ(processes.children.size(), 1u);
    EXPECT_EQ(child().writtenLines.size(), 1u);
    child().emitLine(R"({"id":1,"result":{}})");
    queue.runUntilIdle();
    EXPECT_TRUE(first.succeeded());
    EXPECT_TRUE(second.succeeded());
}

// No agent process starts before the lockdown said it offers the model no tool.
TEST_F(CodexAppServerClientTest, AnAgentThatCannotBeLockedDownIsNeverStarted) {
    // With unsafe set, start fails without any child process, and even that failure is delivered
    // through the queue.
    toolLockdown.unsafe = true;
    auto client = makeClient();
    Outcome<CodexDone> started;
    client->start(started.completion());
    EXPECT_FALSE(started.done()) << "completions never run inside the call that caused them";
    queue.runUntilIdle();
    EXPECT_EQ(started.error(), "The AI features cannot run safely with this version of the Codex agent.");
    EXPECT_EQ(started.codexError()->kind(), Kind::unsafeAgent);
    EXPECT_TRUE(processes.children.empty());
    EXPECT_FALSE(client->isInitialized());

    // While the lockdown still checks, nothing is launched; a stop then ends the start.
    toolLockdown.unsafe = false;
    // holding keeps the lockdown's answer pending until answer() is called, so start waits between
    // the check and the launch.
    toolLockdown.holding = true;
    Outcome<CodexDone> stopped;
    client->start(stopped.completion());
    EXPECT_TRUE(processes.children.empty());
    // stop during the pending check fails that start with the process-ended message.
    client->stop();
    queue.runUntilIdle();
    EXPECT_EQ(stopped.error(), "Codex App Server stopped unexpectedly.");
    // The answer arrives after stop and must be ignored: still no child.
    toolLockdown.answer();
    queue.runUntilIdle();
    EXPECT_TRUE(processes.children.empty()) << "a late answer after stop() launched the agent";
}

TEST_F(CodexAppServerClientTest, FailedStartsStopTheChildAndReportTheirError) {
    // Each case fails the handshake in a different way. Every case must close the child's input
    // and leave the client uninitialized.
    struct Case {
        const char* name;
        std::function<void(ScriptedChild&, ManualMainQueue&)> failHandshake;
        const char* expected;
    };
    // The time-out case advances 20 more seconds on top of the 19 already spent, 39 in all, which
    // is past the initialize request's deadline.
    const Case cases[] = {
        {"error response",
         [](ScriptedChild& c, ManualMainQueue&) { c.emitLine(R"({"id":1,"error":{"message":"Not supported"}})"); },
         "Not supported"},
        {"time-out", [](ScriptedChild&, ManualMainQueue& q) { q.advance(std::chrono::seconds(20)); },
         "Codex timed out while waiting for initialize."},
        {"child ended", [](ScriptedChild& c, ManualMainQueue&) { c.exit("Error: invalid transport\n", 1); },
         "Codex App Server stopped unexpectedly: Error: invalid transport"},
    };
    for (const auto& c : cases) {
        auto client = makeClient();
        Outcome<CodexDone> started;
        client->start(started.completion());
        // 19 seconds is still short of the request timeout, so start must still be pending here.
        queue.advance(std::chrono::seconds(19));
        EXPECT_FALSE(started.done()) << c.name;
        c.failHandshake(child(), queue);
        queue.runUntilIdle();
        EXPECT_EQ(started.error(), c.expected) << c.name;
        EXPECT_TRUE(child().inputClosed) << c.name;
        EXPECT_FALSE(client->isInitialized()) << c.name;
    }

    // A spawn failure's message is passed through unchanged as start's error.
    processes.spawnFailure = "Could not start \u201Ccodex\u201D: Permission denied";
    auto client = makeClient();
    Outcome<CodexDone> started;
    client->start(started.completion());
    queue.runUntilIdle();
    EXPECT_EQ(started.error(), "Could not start \u201Ccodex\u201D: Permission denied");
    // After a failed start the client has no process, so a later request fails with the
    // process-ended message rather than relaunching.
    Outcome<json> later;
    client->request("account/read", json::object(), later.completion());
    queue.runUntilIdle();
    EXPECT_EQ(later.error(), "Codex App Server stopped unexpectedly.");
}

TEST_F(CodexAppServerClientTest, ResponsesAreMatchedToTheirRequestsById) {
    auto client = startedClient();
    Outcome<json> a, b, c, d;
    // Ids continue after the handshake's id 1: a gets 2, b 3, c 4 and d 5. So written index 2 is a
    // and index 5 is d, and no message carries a "jsonrpc" member.
    client->request("thread/start", json{{"x", 1}}, a.completion());
    client->request("account/read", json::object(), b.completion());
    client->request("one", json::object(), c.completion());
    client->request("two", json::object(), d.completion());
    EXPECT_EQ(written(2)["id"], 2);
    EXPECT_EQ(written(3)["id"], 3);
    EXPECT_EQ(written(5)["id"], 5);
    EXPECT_FALSE(written(2).contains("jsonrpc"));

    // Several lines in any order; noise in between is ignored.
    for (const char* line :
         {"", "not json", "[1,2]", R"({"id":"3","result":{"wrong":true}})", R"({"id":99,"result":{}})",
          R"({"method":"item/started","params":{}})", R"({"id":3,"result":{"b":true}})", R"({"id":2.5,"result":{}})",
          R"({"id":2,"result":{"a":true}})", R"({"id":4,"error":{"message":"E"},"result":{}})",
          R"({"id":5,"result":[]})"}) {
        // Trace: the string id "3" and the fractional id 2.5 match nothing, id 99 has no waiter,
        // and the blank, non-JSON, array and notification lines are skipped. So b gets {"b":true},
        // not {"wrong":true}.
        child().emitLine(line);
    }
    queue.runUntilIdle();
    // c's line has both an error and a result, and the error wins with Kind::server. d's array
    // result is rejected as invalidResponse.
    EXPECT_EQ(a.value(), json({{"a", true}}));
    EXPECT_EQ(b.value(), json({{"b", true}}));
    EXPECT_EQ(c.error(), "E");
    EXPECT_EQ(c.codexError()->kind(), Kind::server);
    EXPECT_EQ(d.error(), "Codex returned an unexpected response: empty response");
    EXPECT_EQ(d.codexError()->kind(), Kind::invalidResponse);
}

TEST_F(CodexAppServerClientTest, EachRequestTimesOutAfterTwentySecondsOfItsOwn) {
    auto client = startedClient();
    Outcome<json> early, late;
    // Trace: early is sent at 0 s and late at 10 s. At 20 s only early has used up its 20 seconds;
    // at 30 s late has too.
    client->request("thread/start", json::object(), early.completion());
    queue.advance(std::chrono::seconds(10));
    client->request("account/read", json::object(), late.completion());
    queue.advance(std::chrono::seconds(10));
    EXPECT_EQ(early.error(), "Codex timed out while waiting for thread/start.");
    EXPECT_FALSE(late.done());
    // Id 2 belongs to early, which has already timed out, so this answer reaches nobody and late
    // keeps waiting for its own deadline.
    child().emitLine(R"({"id":2,"result":{}})");  // too late: ignored
    queue.advance(std::chrono::seconds(10));
    EXPECT_EQ(late.error(), "Codex timed out while waiting for account/read.");
}

TEST_F(CodexAppServerClientTest, AWriteFailureFailsOnlyThatRequest) {
    auto client = startedClient();
    // The next write fails: the request completes with the write error and its timer is cancelled,
    // leaving no delayed task.
    child().writeFailure = "Could not write to the Codex process: Broken pipe";
    Outcome<json> failed;
    client->request("thread/start", json::object(), failed.completion());
    queue.runUntilIdle();
    EXPECT_EQ(failed.error(), "Could not write to the Codex process: Broken pipe");
    EXPECT_EQ(queue.delayedCount(), 0u) << "its timer was cancelled";
    // A failed write does not end the client.
    EXPECT_TRUE(client->isInitialized());
}

TEST_F(CodexAppServerClientTest, TheAgentEndingFailsEveryWaiterWithItsErrorTail) {
    struct Case {
        const char* name;
        std::string errorTail;
        std::string expected;
    };
    // Expected shaping: the tail is trimmed and reduced to its last message, with escape
    // sequences, timestamp, level and source removed and URL queries replaced by an ellipsis. It
    // is cut to 197 characters plus an ellipsis. Blank or non-UTF-8 tails fall back to the bare
    // message ending in a full stop.
    const Case cases[] = {
        {"tail trimmed", "\n  thread 'main' panicked  \n\n",
         "Codex App Server stopped unexpectedly: thread 'main' panicked"},
        {"empty tail", "", "Codex App Server stopped unexpectedly."},
        {"blank tail", " \n", "Codex App Server stopped unexpectedly."},
        {"not UTF-8", "bad \xC3\x28 bytes", "Codex App Server stopped unexpectedly."},
        {"the agent's log: only its last message, without time, level, source, colours or URL queries",
         "\x1b[2m2026-12-15T08:50:31.854997Z\x1b[0m \x1b[31mERROR\x1b[0m \x1b[2mcodex_login\x1b[0m: listening on "
         "http://127.0.0.1:1455/auth?code=SECRET1\n"
         "2026-12-15T08:50:32.1Z ERROR codex_core::client: stream disconnected: error sending request for url "
         "(http://127.0.0.1:4000/v1/responses?token=SECRET2)\n\n",
         "Codex App Server stopped unexpectedly: stream disconnected: error sending request for url "
         "(http://127.0.0.1:4000/v1/responses?\u2026)"},
        {"a long line is cut", std::string(1000, 'x'),
         "Codex App Server stopped unexpectedly: " + std::string(197, 'x') + "\u2026"},
    };
    // The capture spans the whole loop, so the final checks see every case's logging.
    testing::ScopedLogCapture log;
    for (const auto& c : cases) {
        auto client = startedClient();
        Outcome<json> request;
        Outcome<json> turn;
        client->request("thread/start", json::object(), request.completion());
        // A request and a turn wait are both pending when the child exits, and both must fail with
        // the same text.
        client->waitForTurn("t1", "updating the summary", turn.completion());
        child().exit(c.errorTail, 1);
        queue.runUntilIdle();
        EXPECT_EQ(request.error(), c.expected) << c.name;
        EXPECT_EQ(turn.error(), c.expected) << c.name;
        EXPECT_FALSE(client->isInitialized());
        // The request timer and the turn timer are both cancelled, leaving no delayed task.
        EXPECT_EQ(queue.delayedCount(), 0u) << c.name;
    }
    // The whole tail is logged, without what could sign somebody in.
    EXPECT_TRUE(log.contains("listening on http://127.0.0.1:1455/auth?"));
    EXPECT_FALSE(log.contains("SECRET"));
}

TEST_F(CodexAppServerClientTest, StopEndsTheChildAndFailsWhatIsPending) {
    auto created = makeClient();
    created->stop();  // nothing to fail, no throw

    auto client = startedClient();
    Outcome<json> pending;
    client->request("thread/start", json::object(), pending.completion());
    // stop closes the input and destroys the handle at once, but the pending completion only runs
    // when the queue runs.
    client->stop();
    EXPECT_TRUE(child().inputClosed);
    EXPECT_TRUE(child().handleDestroyed);
    queue.runUntilIdle();
    EXPECT_EQ(pending.error(), "Codex App Server stopped unexpectedly.");
    EXPECT_EQ(pending.codexError()->kind(), Kind::processEnded);
    EXPECT_FALSE(client->isInitialized());

    // A request after stop fails without relaunching, and writing raw JSON throws instead of
    // completing.
    Outcome<json> after;
    client->request("account/read", json::object(), after.completion());
    queue.runUntilIdle();
    EXPECT_EQ(after.error(), "Codex App Server stopped unexpectedly.");
    EXPECT_THROW(client->writeJSON(json::object()), CodexAppServerError);
}

TEST_F(CodexAppServerClientTest, DroppingAClientEndsItsChildAndFailsItsWaiters) {
    auto client = startedClient();
    Outcome<json> pending;
    client->request("thread/start", json::object(), pending.completion());
    // Releasing the last reference ends the child inside reset itself; the waiter's failure
    // arrives through the queue afterwards.
    client.reset();
    EXPECT_TRUE(child().handleDestroyed);
    queue.runUntilIdle();
    EXPECT_EQ(pending.error(), "Codex App Server stopped unexpectedly.");
}

TEST_F(CodexAppServerClientTest, TurnCompletionsAreKeptUntilAwaitedOnce) {
    auto client = startedClient();
    // The completion arrives before anyone waits, so the client must keep it. The first wait takes
    // it and removes it.
    child().emitLine(R"({"method":"turn/completed","params":{"turn":{"id":"t1","status":"completed","items":[]}}})");
    Outcome<json> first, second;
    client->waitForTurn("t1", "updating the summary", first.completion());
    queue.runUntilIdle();
    EXPECT_EQ(first.value()["id"], "t1");
    client->waitForTurn("t1", "updating the summary", second.completion());
    queue.runUntilIdle();
    EXPECT_FALSE(second.done()) << "a second wait waits anew";
    // A second wait for t1 finds nothing kept and fails after turnTimeout, with text built from
    // its description.
    queue.advance(CodexAppServerClient::turnTimeout);
    EXPECT_EQ(second.error(), "Codex timed out while updating the summary.");
}

// An agent may complete turns the program never started (a sub-agent's), and timed-out
// turns pile up over a long session: what is remembered of both stays bounded, the
// newest kept.
TEST_F(CodexAppServerClientTest, TurnBookkeepingStaysBoundedAndKeepsTheNewest) {
    auto client = startedClient();
    auto completed = [](const std::string& id) {
        return json{{"method", "turn/completed"}, {"params", {{"turn", {{"id", id}, {"status", "completed"}}}}}}.dump();
    };
    // Sends 1000 completions for turns nobody waits on. Only rememberedTurnLimit of them are kept,
    // and the oldest are dropped first.
    for (int i = 0; i < 1000; ++i) child().emitLine(completed("u" + std::to_string(i)));
    EXPECT_EQ(client->rememberedTurnCount(), CodexAppServerClient::rememberedTurnLimit);
    Outcome<json> newest, oldest;
    client->waitForTurn("u999", "updating the summary", newest.completion());
    client->waitForTurn("u0", "updating the summary", oldest.completion());
    queue.runUntilIdle();
    EXPECT_EQ(newest.value()["id"], "u999");
    EXPECT_FALSE(oldest.done()) << "the oldest completion was forgotten";

    // Sets up 1000 waits that will all time out. Their identifiers stay known so that late
    // completions can be dropped, yet the count must stay within twice the limit.
    std::vector<Outcome<json>> waits(1000);
    for (int i = 0; i < 1000; ++i) {
        client->waitForTurn("d" + std::to_string(i), "updating the summary", waits[i].completion());
    }
    queue.advance(CodexAppServerClient::turnTimeout);
    EXPECT_EQ(waits.back().error(), "Codex timed out while updating the summary.");
    auto remembered = client->rememberedTurnCount();
    EXPECT_LE(remembered, 2 * CodexAppServerClient::rememberedTurnLimit);
    // The newest timed-out turn is still known: its late completion is dropped, not kept.
    child().emitLine(completed("d999"));
    // Dropping d999's late completion also forgets it, so the count falls by exactly one.
    EXPECT_EQ(client->rememberedTurnCount(), remembered - 1);
}

TEST_F(CodexAppServerClientTest, TurnStatusesGiveTheirOwnErrors) {
    struct Case {
        const char* name;
        const char* turn;
        const char* expected;
    };
    // Every case fails with Kind::turnFailed. The text is the turn's own message when it has one,
    // one fallback when the error object is absent, a generic text for an empty object, and a
    // distinct text for interrupted.
    const Case cases[] = {
        {"failed with a message", R"({"id":"t","status":"failed","error":{"message":"Quota exceeded"}})",
         "Quota exceeded"},
        {"failed without an error", R"({"id":"t","status":"failed"})", "Codex could not update the summary."},
        {"failed with an empty error", R"({"id":"t","status":"failed","error":{}})",
         "Codex App Server reported an error."},
        {"interrupted", R"({"id":"t","status":"interrupted","error":null})",
         "Codex stopped the update before it finished."},
    };
    for (const auto& c : cases) {
        auto client = startedClient();
        Outcome<json> turn;
        client->waitForTurn("t", "updating the summary", turn.completion());
        child().emitLine(json{{"method", "turn/completed"}, {"params", {{"turn", json::parse(c.turn)}}}}.dump());
        queue.runUntilIdle();
        EXPECT_EQ(turn.error(), c.expected) << c.name;
        EXPECT_EQ(turn.codexError()->kind(), Kind::turnFailed) << c.name;
    }
}

// Drives one summary or cleanup turn: thread "th", turn "tu".
class CodexTurnTest : public CodexAppServerClientTest {
protected:
    // Every CodexTurnTest starts past the handshake, so the first request it writes gets id 2.
    void SetUp() override { client = startedClient(); }

    // Answers the last written request, expected to be turn/start, with turn id "tu".
    void answerTurnStart() {
        child().emitLine(json{{"id", lastWritten()["id"]}, {"result", {{"turn", {{"id", "tu"}}}}}}.dump());
    }
    void completeTurn(json items, const char* status = "completed") {
        child().emitLine(
            json{{"method", "turn/completed"},
                 {"params", {{"threadId", "th"}, {"turn", {{"id", "tu"}, {"status", status}, {"items", items}}}}}}
                .dump());
    }
    // A reasoning item comes before the agent message, so parsing must pick the agentMessage
    // item's text rather than the first item.
    static json answer(const std::string& text) {
        return json::array({{{"type", "reasoning"}, {"text", "thinking"}}, {{"type", "agentMessage"}, {"text", text}}});
    }

    std::shared_ptr<CodexAppServerClient> client;
};

TEST_F(CodexTurnTest, ASummaryTurnSendsItsTextAndReturnsTheStructuredAnswer) {
    Outcome<std::string> summary;
    // The empty string and nullopt fill the optional arguments. The request written is turn/start
    // for thread "th", with an output schema that requires "markdown".
    client->updateSummary("th", "We agreed.", "", std::nullopt, summary.completion());
    auto start = lastWritten();
    EXPECT_EQ(start["method"], "turn/start");
    EXPECT_EQ(start["params"]["threadId"], "th");
    EXPECT_EQ(start["params"]["outputSchema"]["required"], json::array({"markdown"}));
    EXPECT_EQ(start["params"]["input"][0]["text"].get<std::string>().substr(0, 31), "Update the living Markdown summ");
    answerTurnStart();
    // The answer is padded with newlines, and its markdown is decoded from the JSON string,
    // escapes included.
    completeTurn(answer("\n{\"markdown\": \"# Notes\\n- agreed\"}\n"));
    queue.runUntilIdle();
    EXPECT_EQ(summary.value(), "# Notes\n- agreed");
}

TEST_F(CodexTurnTest, ATurnCompletedBeforeItsStartResponseIsStillDelivered) {
    Outcome<std::string> cleaned;
    // The turn's completion is emitted before the turn/start response gives its id. The completion
    // is kept and delivered once the id is known.
    client->cleanTranscript("th", "helo wrld", "", cleaned.completion());
    auto id = lastWritten()["id"];
    completeTurn(answer(R"({"transcript":"Hello world."})"));
    child().emitLine(json{{"id", id}, {"result", {{"turn", {{"id", "tu"}}}}}}.dump());
    queue.runUntilIdle();
    EXPECT_EQ(cleaned.value(), "Hello world.");
}

TEST_F(CodexTurnTest, AnswersAreCheckedByKind) {
    struct Case {
        const char* name;
        bool cleanup;
        json items;
        std::string expected;  // value, or the error's text
        bool fails;
    };
    // A blank summary passes while a blank cleanup fails. A summary of 65537 bytes is one byte
    // past 64 × 1024 and fails.
    const Case cases[] = {
        {"blank summary is a summary", false, answer(R"({"markdown":"  "})"), "", false},
        {"blank cleanup is an error", true, answer(R"({"transcript":"  "})"),
         "Codex returned an unexpected response: cleaned transcript was empty", true},
        {"no agent message", false, json::array({{{"type", "reasoning"}}}),
         "Codex returned an unexpected response: missing summary", true},
        {"no items", true, json(nullptr), "Codex returned an unexpected response: missing cleaned transcript", true},
        {"not JSON", true, answer("Hello world."),
         "Codex returned an unexpected response: response did not contain valid transcript output", true},
        // The transcript is one byte: three times it and 4 KiB is the most a cleanup may be.
        {"a cleanup at its bound", true, answer(json{{"transcript", std::string(4099, 'x')}}.dump()),
         std::string(4099, 'x'), false},
        {"a cleanup far longer than its transcript", true, answer(json{{"transcript", std::string(4100, 'x')}}.dump()),
         "Codex returned an unexpected response: the cleaned transcript is far longer than the transcript", true},
        {"a summary over 64 KiB", false, answer(json{{"markdown", std::string(64 * 1024 + 1, 'x')}}.dump()),
         "Codex returned an unexpected response: the summary is far longer than a summary can be", true},
    };
    // The cases share one client and one agent; each finishes before the next begins, because the
    // queue runs at the end of every round.
    for (const auto& c : cases) {
        Outcome<std::string> result;
        if (c.cleanup) {
            client->cleanTranscript("th", "t", "", result.completion());
        } else {
            client->updateSummary("th", "d", "", std::nullopt, result.completion());
        }
        answerTurnStart();
        completeTurn(c.items);
        queue.runUntilIdle();
        if (c.fails) {
            EXPECT_EQ(result.error(), c.expected) << c.name;
        } else {
            EXPECT_EQ(result.value(), c.expected) << c.name;
        }
    }
}

TEST_F(CodexTurnTest, AMissingTurnIdentifierFails) {
    Outcome<std::string> summary;
    client->updateSummary("th", "d", "", std::nullopt, summary.completion());
    // The turn id here is the number 7, not a string, so it counts as missing.
    child().emitLine(json{{"id", lastWritten()["id"]}, {"result", {{"turn", {{"id", 7}}}}}}.dump());
    queue.runUntilIdle();
    EXPECT_EQ(summary.error(), "Codex returned an unexpected response: missing turn identifier");
}

TEST_F(CodexTurnTest, ATimedOutTurnIsInterruptedOnceAndItsLateCompletionDropped) {
    // Both rounds use the same child, so writtenMethods accumulates: the second round's count of 2
    // includes the first round's interrupt.
    for (bool interruptFails : {false, true}) {
        Outcome<std::string> summary;
        client->updateSummary("th", "d", "", std::nullopt, summary.completion());
        answerTurnStart();
        // One second before turnTimeout nothing has happened. The last second sends one
        // turn/interrupt naming the thread and the turn.
        queue.advance(CodexAppServerClient::turnTimeout - std::chrono::seconds(1));
        EXPECT_FALSE(summary.done());
        queue.advance(std::chrono::seconds(1));
        auto methods = child().writtenMethods();
        EXPECT_EQ(std::count(methods.begin(), methods.end(), "turn/interrupt"), interruptFails ? 2 : 1);
        auto interrupt = lastWritten();
        EXPECT_EQ(interrupt["params"], json({{"threadId", "th"}, {"turnId", "tu"}}));
        EXPECT_FALSE(summary.done()) << "waits for the interrupt's answer";
        // Whether the interrupt is answered or itself times out after requestTimeout, the summary
        // fails with the turn's timeout text.
        if (interruptFails) {
            queue.advance(CodexAppServerClient::requestTimeout);
        } else {
            child().emitLine(json{{"id", interrupt["id"]}, {"result", json::object()}}.dump());
        }
        queue.runUntilIdle();
        EXPECT_EQ(summary.error(), "Codex timed out while updating the summary.");

        // The late completion is dropped once; the identifier is then forgotten.
        completeTurn(answer(R"({"markdown":"late"})"), "interrupted");
        Outcome<json> wait;
        client->waitForTurn("tu", "updating the summary", wait.completion());
        queue.runUntilIdle();
        EXPECT_FALSE(wait.done());
        // The second completion for "tu" is no longer dropped and satisfies the wait. The id is
        // then free to be reused in the next round.
        completeTurn(answer(R"({"markdown":"again"})"));
        queue.runUntilIdle();
        EXPECT_TRUE(wait.succeeded());
    }
}

TEST_F(CodexTurnTest, ThreadsAreStartedInTheWorkspaceAsEphemeral) {
    Outcome<std::string> thread;
    // The request carries the service name and the workspace as cwd, and the workspace directory
    // exists once the call returns.
    client->startTranscriptCleanupThread(thread.completion());
    auto start = lastWritten();
    EXPECT_EQ(start["params"]["serviceName"], "tandrel_transcript_cleanup");
    EXPECT_EQ(start["params"]["cwd"], ::testing::TempDir() + "/SummaryWorkspace");
    EXPECT_TRUE(std::filesystem::is_directory(::testing::TempDir() + "/SummaryWorkspace"));
    child().emitLine(json{{"id", start["id"]}, {"result", {{"thread", {{"id", "th-9"}}}}}}.dump());
    queue.runUntilIdle();
    EXPECT_EQ(thread.value(), "th-9");
}

// The agent reads its configuration again for every thread. A change since the agent
// was checked, before the thread is asked for or while it is opened, restarts the
// agent through the lockdown and opens the thread there.
TEST_F(CodexTurnTest, ThreadsAreOpenedOnlyOnTheConfigurationTheAgentWasCheckedWith) {
    struct Case {
        const char* name;
        std::deque<bool> unchanged;  // the answers of the checks around thread/start
        std::size_t agents;
    };
    // Answers are used one per check, in order. A false before thread/start restarts without
    // writing thread/start on the old agent; a false after it discards the opened thread "stale"
    // and restarts.
    const Case cases[] = {
        {"unchanged", {true, true}, 1},
        {"changed before the thread", {false}, 2},
        {"changed while the thread was opened", {true, false}, 2},
    };
    for (const auto& c : cases) {
        client = startedClient();
        auto first = processes.children.size();
        auto launches = toolLockdown.launches.size();
        toolLockdown.unchangedAnswers = c.unchanged;
        toolLockdown.unchangedChecks.clear();
        Outcome<std::string> thread;
        client->startSummaryThread(thread.completion());
        // Only the cases whose first check passes write thread/start on the original agent, which
        // is answered with "stale".
        if (c.unchanged.size() == 2) {
            ASSERT_EQ(lastWritten()["method"], "thread/start") << c.name;
            child().emitLine(json{{"id", lastWritten()["id"]}, {"result", {{"thread", {{"id", "stale"}}}}}}.dump());
            queue.runUntilIdle();
        }
        if (c.agents == 2) {
            ASSERT_EQ(processes.children.size(), first + 1) << c.name;
            // first - 1 is the index of the original agent, which must have been ended.
            EXPECT_TRUE(processes.children[first - 1]->handleDestroyed) << c.name << ": the old agent is ended";
            EXPECT_EQ(toolLockdown.launches.size(), launches + 1) << c.name << ": the new one is checked";
            ASSERT_EQ(lastWritten()["method"], "initialize");
            child().emitLine(json{{"id", lastWritten()["id"]}, {"result", json::object()}}.dump());
            queue.runUntilIdle();
            ASSERT_EQ(lastWritten()["method"], "thread/start") << c.name;
            child().emitLine(json{{"id", lastWritten()["id"]}, {"result", {{"thread", {{"id", "th"}}}}}}.dump());
            queue.runUntilIdle();
        }
        EXPECT_EQ(thread.value(), c.agents == 1 ? "stale" : "th") << c.name;
        EXPECT_EQ(processes.children.size(), first + c.agents - 1) << c.name;
        // At least two checks ran, and the last one was asked about the thread actually returned.
        ASSERT_GE(toolLockdown.unchangedChecks.size(), 2u) << c.name;
        EXPECT_EQ(toolLockdown.unchangedChecks.back(), std::optional<std::string>(c.agents == 1 ? "stale" : "th"))
            << c.name << ": the opened thread's own hooks are asked about";
        // Stopping ends this round's agent before the next round creates a new client.
        client->stop();
    }
}

// A thread takes up what the agent loads anew: a turn runs only while that is still
// what was checked, before and after it starts; otherwise the agent is stopped.
TEST_F(CodexTurnTest, ATurnRunsOnlyOnTheConfigurationTheAgentWasCheckedWith) {
    struct Case {
        const char* name;
        std::deque<bool> unchanged;
        bool turnStarted;
    };
    const Case cases[] = {
        {"changed before the turn", {false}, false},
        {"changed as the turn started", {true, false}, true},
    };
    for (const auto& c : cases) {
        client = startedClient();
        // A single false stops before turn/start is sent. true then false lets turn/start go out
        // and fails once its response arrives.
        toolLockdown.unchangedAnswers = c.unchanged;
        Outcome<std::string> summary;
        client->updateSummary("th", "We agreed.", "", std::nullopt, summary.completion());
        if (c.turnStarted) {
            ASSERT_EQ(lastWritten()["method"], "turn/start") << c.name;
            answerTurnStart();
        } else {
            EXPECT_NE(lastWritten()["method"], "turn/start") << c.name;
        }
        queue.runUntilIdle();
        // Either way the summary fails with configurationChanged, the agent is ended and the
        // client is no longer initialized.
        EXPECT_EQ(summary.codexError()->kind(), Kind::configurationChanged) << c.name;
        EXPECT_TRUE(child().handleDestroyed) << c.name;
        EXPECT_FALSE(client->isInitialized()) << c.name;
    }
}

TEST_F(CodexTurnTest, AConfigurationThatKeepsChangingOpensNoThread) {
    // Two answers per attempt: the check before thread/start passes and the one after it fails. So
    // each opened thread is discarded and the agent restarted.
    toolLockdown.unchangedAnswers = {true, false, true, false, true, false};
    Outcome<std::string> thread;
    client->startSummaryThread(thread.completion());
    for (int attempt = 1; attempt <= CodexAppServerClient::configurationChangeAttempts; ++attempt) {
        ASSERT_EQ(lastWritten()["method"], "thread/start") << attempt;
        child().emitLine(json{{"id", lastWritten()["id"]}, {"result", {{"thread", {{"id", "th"}}}}}}.dump());
        queue.runUntilIdle();
        // The last attempt ends without a restart: the client gives up, fails the thread with
        // configurationKeptChanging and ends the agent.
        if (attempt < CodexAppServerClient::configurationChangeAttempts) {
            ASSERT_EQ(lastWritten()["method"], "initialize");
            child().emitLine(json{{"id", lastWritten()["id"]}, {"result", json::object()}}.dump());
            queue.runUntilIdle();
        }
    }
    EXPECT_EQ(thread.codexError()->kind(), Kind::configurationKeptChanging);
    EXPECT_FALSE(client->isInitialized());
    EXPECT_TRUE(child().handleDestroyed);
}

// A message nested deeper than anything the agent sends is dropped without being walked
// (a walk per level would overflow the stack); what it might have answered times out.
TEST_F(CodexTurnTest, ADeeplyNestedMessageIsDroppedWithoutHarm) {
    Outcome<json> pending;
    client->request("config/read", json::object(), pending.completion());
    // The id is read as an int so it can be spliced into hand-built lines.
    auto id = std::to_string(lastWritten()["id"].get<int>());
    // 200000 opening and then closing brackets. The whole line is dropped, so this id stays
    // pending.
    child().emitLine(R"({"id":)" + id + R"(,"result":{"a":)" + std::string(200000, '[') +
                     std::string(200000, ']') + "}}");
    queue.runUntilIdle();
    EXPECT_FALSE(pending.done());
    child().emitLine(R"({"id":)" + id + R"(,"result":{"a":1}})");
    queue.runUntilIdle();
    EXPECT_TRUE(pending.succeeded()) << "the client goes on after it";
}

// Nobody is there to approve or answer: every request of the agent is refused at once,
// in the form its method expects, so that no turn waits for an answer.
TEST_F(CodexTurnTest, RequestsOfTheAgentAreRefusedAtOnce) {
    testing::ScopedLogCapture log;
    struct Case {
        const char* method;
        json id;
        json expected;  // the answer's result, or its error code
    };
    // Expected refusals: approvals get a decline or denial, elicitation a decline with null
    // content, user input empty answers, tool calls an empty failed result, and permission
    // requests empty permissions for the turn. The token refresh gets an error code.
    const Case cases[] = {
        {"item/commandExecution/requestApproval", 7, {{"result", {{"decision", "decline"}}}}},
        {"item/fileChange/requestApproval", "r-1", {{"result", {{"decision", "decline"}}}}},
        {"execCommandApproval", 8, {{"result", {{"decision", {{"denied", {{"rejection", "Tandrel does not allow it."}}}}}}}}},
        {"applyPatchApproval", 9, {{"result", {{"decision", {{"denied", {{"rejection", "Tandrel does not allow it."}}}}}}}}},
        {"mcpServer/elicitation/request", 10, {{"result", {{"action", "decline"}, {"content", nullptr}}}}},
        {"item/tool/requestUserInput", 11, {{"result", {{"answers", json::object()}}}}},
        {"item/tool/call", 12, {{"result", {{"contentItems", json::array()}, {"success", false}}}}},
        {"item/permissions/requestApproval", 13, {{"result", {{"permissions", json::object()}, {"scope", "turn"}}}}},
        {"account/chatgptAuthTokens/refresh", 2, {{"error", -32601}}},
    };
    // A request is told from a response by its method, also when its id is one of ours.
    Outcome<json> ours;
    // On a started client this config/read gets id 2, the same id as the token-refresh case below.
    client->request("config/read", json::object(), ours.completion());
    for (const auto& c : cases) {
        child().emitLine(json{{"id", c.id}, {"method", c.method}, {"params", json::object()}}.dump());
        // The refusal is written inside emitLine, so lastWritten is already the answer.
        auto answer = lastWritten();
        EXPECT_EQ(answer["id"], c.id) << c.method;
        EXPECT_FALSE(answer.contains("method")) << c.method;
        if (c.expected.contains("error")) {
            EXPECT_EQ(answer["error"]["code"], c.expected["error"]) << c.method;
        } else {
            EXPECT_EQ(answer["result"], c.expected["result"]) << c.method;
        }
        EXPECT_TRUE(log.contains(c.method)) << c.method << ": its method is logged";
    }
    queue.runUntilIdle();
    // Id 2 was also our config/read's id; the agent's request with that id must not have completed
    // it.
    EXPECT_FALSE(ours.done()) << "a request of the agent with our id answered our request";
}

TEST_F(CodexTurnTest, TheSignInAddressMustBeHttps) {
    testing::ScopedLogCapture log;
    Outcome<std::string> good, bad;
    // Both sign-ins are begun and answered before the queue runs, and each answer is matched by
    // its own id.
    client->beginChatGPTLogin(good.completion());
    child().emitLine(json{{"id", lastWritten()["id"]}, {"result", {{"authUrl", "https://auth.example.com/a"}}}}.dump());
    client->beginChatGPTLogin(bad.completion());
    child().emitLine(json{{"id", lastWritten()["id"]}, {"result", {{"authUrl", "file:///etc/passwd"}}}}.dump());
    queue.runUntilIdle();
    EXPECT_EQ(good.value(), "https://auth.example.com/a");
    EXPECT_EQ(bad.error(), "Codex returned an unexpected response: sign-in URL is not an https address");
    // The refusal is logged without the refused address.
    EXPECT_TRUE(log.contains("not an https URL"));
    EXPECT_FALSE(log.contains("passwd"));
}

TEST_F(CodexTurnTest, AccountTypeIsReadWhenThere) {
    Outcome<std::optional<std::string>> signedIn, signedOut;
    // The bool argument is sent as refreshToken, and a null account yields nullopt rather than an
    // error.
    client->accountType(true, signedIn.completion());
    EXPECT_EQ(lastWritten()["params"], json({{"refreshToken", true}}));
    child().emitLine(json{{"id", lastWritten()["id"]}, {"result", {{"account", {{"type", "chatgpt"}}}}}}.dump());
    client->accountType(false, signedOut.completion());
    child().emitLine(json{{"id", lastWritten()["id"]}, {"result", {{"account", nullptr}}}}.dump());
    queue.runUntilIdle();
    EXPECT_EQ(signedIn.value(), "chatgpt");
    EXPECT_EQ(signedOut.value(), std::nullopt);
}

TEST_F(CodexTurnTest, ARefusedSignInIsSignedOutAndOtherAccountErrorsStayErrors) {
    Outcome<std::optional<std::string>> refused, broken;
    client->accountType(false, refused.completion());
    // Both errors share a code and differ only in their message. The one naming an unauthorized
    // response counts as signed out; the other keeps its message as the error.
    child().emitLine(json{{"id", lastWritten()["id"]},
                          {"error", {{"code", -32603}, {"message", "workspace routing discovery unauthorized (401)"}}}}
                         .dump());
    client->accountType(false, broken.completion());
    child().emitLine(
        json{{"id", lastWritten()["id"]}, {"error", {{"code", -32603}, {"message", "routing failed (500)"}}}}.dump());
    queue.runUntilIdle();
    EXPECT_EQ(refused.value(), std::nullopt) << refused.error();
    EXPECT_EQ(broken.error(), "routing failed (500)");
}

TEST_F(CodexTurnTest, AnOverlongMessageFailsWhatIsPendingAndStopsTheAgent) {
    // The child's line limit equals the client's message size limit, so an overlong line is
    // reported by the child instead of being parsed.
    EXPECT_EQ(child().launch.maximumLineLength, CodexAppServerClient::messageSizeLimit);
    Outcome<std::string> summary;
    client->updateSummary("th", "d", "", std::nullopt, summary.completion());
    answerTurnStart();
    // The overlong line fails the pending turn and terminates the child, rather than only closing
    // its input.
    child().emitOverlongLine();
    queue.runUntilIdle();
    EXPECT_EQ(summary.error(), "Codex returned an unexpected response: a message was far too large");
    EXPECT_TRUE(child().terminated);
    EXPECT_FALSE(client->isInitialized());
}

}  // namespace
}  // namespace tandrel
