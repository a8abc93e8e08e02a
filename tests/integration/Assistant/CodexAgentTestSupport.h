#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Assistant/CodexAgentPlatform.h"
#include "Assistant/CodexAppServerClient.h"
#include "Assistant/CodexCatalogueLockdown.h"
#include "Linux/Codex/FileCodexConfiguration.h"
#include "Linux/Posix/PosixChildProcesses.h"
#include "Linux/Posix/PrivateTemporaryDirectory.h"
#include "RealTimePump.h"
#include "doubles/Assistant/CodexOutcome.h"

namespace tandrel::testing {

// Where scripts/install-deps puts the pinned agent.
inline std::filesystem::path pinnedAgentFolder() {
    // Computed on the first call, which SetUp makes before it replaces HOME, so the path follows
    // the real HOME and then stays fixed. XDG_CACHE_HOME counts only when it is absolute;
    // otherwise HOME/.cache is used, or /.cache when HOME is unset. Example: HOME=/home/u gives
    // /home/u/.cache/tandrel/codex-0.172.0/node_modules/.bin.
    static const std::filesystem::path folder = [] {
        const char* cache = std::getenv("XDG_CACHE_HOME");
        std::filesystem::path base =
            cache != nullptr && cache[0] == '/'
                ? std::filesystem::path(cache)
                : std::filesystem::path(std::getenv("HOME") ? std::getenv("HOME") : "/") / ".cache";
        return base / "tandrel/codex-0.172.0/node_modules/.bin";
    }();
    return folder;
}

// The real agent in a temporary HOME and CODEX_HOME, found through PATH, with a
// local stand-in for the model endpoint when a test asks for one.
class RealCodexAgentTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto agent = pinnedAgentFolder() / "codex";
        ASSERT_TRUE(std::filesystem::exists(agent)) << agent << " is missing: run scripts/install-deps";
        // An empty root means mkdtemp failed.
        ASSERT_FALSE(root.empty());
        home = root / "home";
        codexHome = home / ".codex";
        std::filesystem::create_directories(codexHome);
        // Only variables that were set are saved; TearDown unsets the rest, so the test's values
        // never outlive it.
        for (const char* name : {"HOME", "CODEX_HOME", "PATH", "OPENAI_API_KEY"}) {
            if (const char* value = std::getenv(name)) saved[name] = value;
        }
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("CODEX_HOME", codexHome.c_str(), 1);
        ::setenv("PATH", (pinnedAgentFolder().string() + ":/usr/bin:/bin").c_str(), 1);
        ::unsetenv("OPENAI_API_KEY");
    }

    void TearDown() override {
        for (auto& client : clients) client->stop();
        clients.clear();
        standIn.reset();
        toolLockdown.reset();
        processes.reset();  // ends and reaps every child
        for (const char* name : {"HOME", "CODEX_HOME", "PATH", "OPENAI_API_KEY"}) {
            if (saved.contains(name)) {
                ::setenv(name, saved[name].c_str(), 1);
            } else {
                ::unsetenv(name);
            }
        }
        // The error_code form keeps a failed removal from throwing in TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    void writeConfiguration(const std::string& text) {
        std::ofstream(codexHome / "config.toml", std::ios::trunc) << text;
    }

    // Starts the stand-in with its options ("--fail", "--hang", "--signed-in", ...; see
    // model_stand_in.py) and makes it the agent's model provider and ChatGPT service.
    void useModelStandIn(std::vector<std::string> options = {}) {
        std::vector<std::string> arguments{TANDREL_MODEL_STAND_IN, "--codex-home", codexHome.string(), "--log",
                                           (root / "requests.jsonl").string()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        auto port = std::make_shared<std::string>();
        standIn = processes->spawn(
            ChildProcessLaunch{.executable = "/usr/bin/python3", .arguments = arguments, .environment = {}},
            ChildProcessEvents{.outputLine =
                                   [port](std::string line) {
                                       if (port->empty()) *port = line;
                                   },
                               .exited = {}});
        ASSERT_TRUE(pumpUntil(
            queue, [&] { return !port->empty(); }, std::chrono::seconds(10)));
    }

    // Requests to the model whose body offers a tool: a "tools" member anywhere, or an
    // "additional_tools" item.
    std::vector<nlohmann::json> modelRequestsOfferingTools() const {
        std::vector<nlohmann::json> offering;
        for (auto& request : standInRequests()) {
            if (request["path"] != "/v1/responses") continue;
            // dump() writes compact JSON, so a member named tools at any depth appears as "tools":
            // with no space.
            auto body = request["body"].dump();
            if (body.find("\"tools\":") != std::string::npos || body.find("\"additional_tools\"") != std::string::npos)
                offering.push_back(request);
        }
        return offering;
    }

    // How many requests reached the model.
    std::size_t modelRequestCount() const {
        auto requests = standInRequests();
        return std::count_if(requests.begin(), requests.end(),
                             [](const nlohmann::json& request) { return request["path"] == "/v1/responses"; });
    }

    // A new summary thread of `client`; empty when it could not be opened.
    std::string openThread(CodexAppServerClient& client) {
        Outcome<std::string> thread;
        client.startSummaryThread(thread.completion());
        // Returning an empty id on failure lets the caller go on and report its own expectations
        // too.
        EXPECT_TRUE(await(thread, std::chrono::seconds(120)));
        EXPECT_TRUE(thread.succeeded()) << thread.error();
        return thread.succeeded() ? thread.value() : std::string();
    }

    // Every request the stand-in received: {"path", "body"}.
    std::vector<nlohmann::json> standInRequests() const {
        std::vector<nlohmann::json> requests;
        std::ifstream log(root / "requests.jsonl");
        // A missing log gives no lines and so no requests; each line must be one JSON object.
        for (std::string line; std::getline(log, line);) requests.push_back(nlohmann::json::parse(line));
        return requests;
    }

    std::shared_ptr<CodexAppServerClient> startedClient() {
        auto client = CodexAppServerClient::create(platform);
        // Kept in clients so that TearDown stops it even when the test does not.
        clients.push_back(client);
        Outcome<CodexDone> started;
        client->start(started.completion());
        EXPECT_TRUE(await(started)) << "no answer to initialize";
        EXPECT_TRUE(started.succeeded()) << started.error();
        return client;
    }

    template <class T>
    bool await(const Outcome<T>& outcome, std::chrono::seconds limit = std::chrono::seconds(60)) {
        // Pumps the queue until the outcome completes or the limit passes; false means the limit
        // passed.
        return pumpUntil(
            queue, [&] { return outcome.done(); }, limit);
    }

    static std::filesystem::path temporaryRoot() {
        // mkdtemp fills in the X's of the array itself, so the path is read back from that array.
        char pattern[] = "/tmp/tandrel-codex-XXXXXX";
        return ::mkdtemp(pattern) != nullptr ? std::filesystem::path(pattern) : std::filesystem::path();
    }

    std::filesystem::path root = temporaryRoot();
    std::filesystem::path home, codexHome;
    std::map<std::string, std::string> saved;
    ManualMainQueue queue;
    std::optional<platform::PosixChildProcesses> processes{std::in_place, queue};
    platform::FileCodexConfiguration configuration;
    platform::PrivateTemporaryDirectory privateFolder{root / "private"};
    // Built from *processes and later handed to platform, so the declaration order here is also
    // the construction order.
    std::optional<CodexCatalogueLockdown> toolLockdown{std::in_place, *processes, privateFolder, configuration, queue};
    CodexAgentPlatform platform{*processes, configuration, *toolLockdown, queue, root / "workspace"};
    std::vector<std::shared_ptr<CodexAppServerClient>> clients;
    std::unique_ptr<ChildProcess> standIn;
};

}  // namespace tandrel::testing
