#pragma once

#include <filesystem>

#include "Assistant/CodexToolLockdown.h"
#include "Platform/ChildProcess.h"
#include "Platform/CodexConfiguration.h"
#include "Runtime/MainQueue.h"

namespace tandrel {

// What every Codex client needs of the platform: starting the agent, its
// configuration file, the lockdown that makes sure it offers the model no tool, the
// main queue (the clients' executor and timers) and the working folder of the agent's
// threads. The composition root installs one.
class CodexAgentPlatform {
public:
    CodexAgentPlatform(ChildProcesses& processes, CodexConfiguration& configuration, CodexToolLockdown& toolLockdown,
                       MainQueue& mainQueue, std::filesystem::path summaryWorkspace)
        : processes(processes),
          configuration(configuration),
          toolLockdown(toolLockdown),
          mainQueue(mainQueue),
          summaryWorkspace_(std::move(summaryWorkspace)) {}

    ChildProcesses& processes;
    CodexConfiguration& configuration;
    CodexToolLockdown& toolLockdown;
    MainQueue& mainQueue;

    // The agent's working folder, created (with its parents) when asked for; a
    // failure to create it is ignored.
    std::filesystem::path summaryWorkspace() const;

private:
    std::filesystem::path summaryWorkspace_;
};

}  // namespace tandrel
