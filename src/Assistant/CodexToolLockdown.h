#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Assistant/CodexAgentLaunch.h"
#include "Assistant/CodexLaunchArguments.h"
#include "Assistant/CodexResult.h"

namespace tandrel {

// One request to the running agent, answered with its result object: the client's
// channel, which the lockdown uses to ask the agent what it loaded.
using CodexAgentRequest =
    std::function<void(std::string method, nlohmann::json params, CodexCompletion<nlohmann::json> completion)>;

// The outcome of checking a started agent: either it is safe as it runs, or a fresh
// agent must also get `switchOffs`.
struct CodexStartedAgentCheck {
    std::vector<CodexSwitchOff> switchOffs;
    CodexCheckedAgent checked;  // when no switch-off is needed
};

// Makes sure an agent offers the model no tool at all and runs none of the user's
// programs on the program's turns: words spoken in system audio reach the model, so
// its answers must never make anything run or be read on this machine. What decides is
// what the running agent says it loaded (a ChatGPT workspace's managed configuration
// among it), not the files the program can see. Main thread only; every completion
// comes after the call has returned; every call checks afresh.
class CodexToolLockdown {
public:
    virtual ~CodexToolLockdown() = default;
    // Before `launch` starts: the arguments that give the agent the program's model
    // catalogue, or unsafeAgent when the agent's own catalogue cannot be made tool-free
    // (or the agent's error when it cannot be run at all).
    virtual void prepare(const CodexAgentLaunch& launch, CodexCompletion<CodexLockedDownLaunch> completion) = 0;
    // Once the agent started with `launch` and `lockedDown` answered initialize, and
    // before any thread: asks it (through `agent`) what it loaded; what is on and can be
    // switched off by name comes back as switch-offs for a fresh agent; when nothing is,
    // what the model would be given is checked too. Fails with forbiddenByRequirements
    // when the agent's requirements keep on what must be off, else unsafeAgent.
    virtual void checkStarted(const CodexAgentLaunch& launch, const CodexLockedDownLaunch& lockedDown,
                              CodexAgentRequest agent, CodexCompletion<CodexStartedAgentCheck> completion) = 0;
    // Before and after a thread is opened and a turn started: whether the agent still
    // has loaded what `checked` found, and nothing more; with `threadID`, also that the
    // thread runs no hook. Fails only when the agent could not be asked.
    virtual void checkUnchanged(const CodexCheckedAgent& checked, std::optional<std::string> threadID,
                                CodexAgentRequest agent, CodexCompletion<bool> completion) = 0;
};

}  // namespace tandrel
