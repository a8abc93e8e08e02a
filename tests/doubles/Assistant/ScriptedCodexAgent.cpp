/*
 * Wires a Codex platform to fake processes, configuration and tool lockdown, and installs a
 * responder that plays the agent's side of the JSON protocol. The fakes are members declared
 * before platform, so they already exist when it is built from them.
 */
#include "doubles/Assistant/ScriptedCodexAgent.h"

#include <nlohmann/json.hpp>

namespace tandrel::testing {

using nlohmann::json;

ScriptedCodexAgent::ScriptedCodexAgent(MainQueue& mainQueue)
    : processes(mainQueue),
      platform(processes, configuration, toolLockdown, mainQueue, "/tmp/tandrel-tests/SummaryWorkspace") {
    processes.executables.insert(executable);
    processes.variables = {{"PATH", "/usr/bin:/bin"}, {"HOME", "/home/tester"}};
    // This runs inside writeLine, so every answer is posted to the main queue rather than emitted
    // at once. Messages without an id, such as notifications, get no answer.
    processes.responder = [this](ScriptedChild& child, const std::string& line) {
        auto message = json::parse(line, nullptr, false);
        if (!message.is_object() || !message.contains("id")) return;
        auto id = message["id"];
        std::string method = message.value("method", "");
        auto respond = [&](json result) { child.postLine(json{{"id", id}, {"result", std::move(result)}}.dump()); };
        if (method == "initialize") {
            respond({{"userAgent", "scripted"}});
        } else if (method == "account/read") {
            respond({{"account", accountType ? json{{"type", *accountType}} : json(nullptr)}});
        } else if (method == "account/login/start") {
            respond({{"authUrl", authURL}, {"loginId", "login-1"}});
        } else if (method == "thread/start") {
            respond({{"thread", {{"id", "thread-1"}}}});
        } else if (method == "turn/start") {
            auto turnID = "turn-" + std::to_string(++turnsStarted);
            respond({{"turn", {{"id", turnID}, {"status", "inProgress"}, {"items", json::array()}}}});
            if (!completeTurns) return;
            // Turns are numbered per agent, so the first is turn-1. The answer key is the schema's
            // first required member: for "markdown" the agent's text is {"markdown":"# Summary"},
            // posted after the turn/start response. A key missing from answers is added with an
            // empty text.
            std::string key = message["params"]["outputSchema"]["required"][0];
            auto text = json{{key, answers[key]}}.dump();
            child.postLine(json{{"method", "turn/completed"},
                                {"params",
                                 {{"turn",
                                   {{"id", turnID},
                                    {"status", "completed"},
                                    {"items", json::array({{{"type", "agentMessage"}, {"text", text}}})}}}}}}
                               .dump());
        } else {
            respond(json::object());
        }
    };
}

}  // namespace tandrel::testing
