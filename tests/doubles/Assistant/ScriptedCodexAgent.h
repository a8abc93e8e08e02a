#pragma once

#include <map>
#include <optional>
#include <string>

#include "doubles/Assistant/FakeCodexConfiguration.h"
#include "doubles/Assistant/FakeCodexToolLockdown.h"
#include "doubles/Assistant/ScriptedChildProcesses.h"

#include "Assistant/CodexAgentPlatform.h"

namespace tandrel::testing {

// A Codex platform whose agent answers like the real one, without a process: the
// handshake, account/read with `accountType`, sign-in, thread/start, and every
// turn/start completed at once with `answers[key]` (key: the output schema's member,
// "markdown" or "transcript") unless `completeTurns` is false. Answers are posted to
// the main queue, so tests run it until idle.
class ScriptedCodexAgent {
public:
    static constexpr const char* executable = "/usr/local/bin/codex";

    explicit ScriptedCodexAgent(MainQueue& mainQueue);

    ScriptedChildProcesses processes;
    FakeCodexConfiguration configuration;
    FakeCodexToolLockdown toolLockdown;
    CodexAgentPlatform platform;

    std::optional<std::string> accountType = "chatgpt";
    std::string authURL = "https://auth.example.com/oauth/authorize?state=1";
    std::map<std::string, std::string> answers{{"markdown", "# Summary"}, {"transcript", "Cleaned text."}};
    bool completeTurns = true;
    int turnsStarted = 0;

    // Removes the executable, so that nothing can be found.
    void uninstall() { processes.executables.clear(); }
};

}  // namespace tandrel::testing
