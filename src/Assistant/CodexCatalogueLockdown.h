#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Assistant/CodexToolLockdown.h"
#include "Platform/ChildProcess.h"
#include "Platform/CodexConfiguration.h"
#include "Platform/TemporaryFiles.h"
#include "Runtime/MainQueue.h"
#include "Runtime/OwnerLifetime.h"
#include "Runtime/Time.h"

namespace tandrel {

// The lockdown taken from the installed agent itself, since a user's agent may be
// another version than the one the program was tried with:
// 1. `codex debug models --bundled` gives the agent's own catalogue; its entry for the
//    program's model, the tool-giving fields cleared, is written (0600) into the
//    program's private folder and named with -c model_catalog_json;
// 2. `codex debug prompt-input` with exactly the launch's arguments, environment and
//    working folder must then show messages of text and nothing else.
// Both steps run at every agent start, as children of their own; nothing waits on
// the main thread. Nothing is kept from one start to the next but the catalogue
// file, which is read again each time and written anew when it differs or is gone.
//
// A catalogue file, once named to an agent, stays until the program exits: the agent
// reads it again for every thread.
class CodexCatalogueLockdown final : public CodexToolLockdown {
public:
    // Each step may take this long before the agent counts as unsafe.
    static constexpr Duration stepTimeout = std::chrono::seconds(30);
    // More output than this from one step is not read.
    static constexpr std::size_t outputLimit = 32 * 1024 * 1024;

    CodexCatalogueLockdown(ChildProcesses& processes, TemporaryFiles& files, const CodexConfiguration& configuration,
                           MainQueue& mainQueue);
    ~CodexCatalogueLockdown() override;
    CodexCatalogueLockdown(const CodexCatalogueLockdown&) = delete;
    CodexCatalogueLockdown& operator=(const CodexCatalogueLockdown&) = delete;

    void prepare(const CodexAgentLaunch& launch, CodexCompletion<CodexLockedDownLaunch> completion) override;

private:
    struct Check;
    using CheckID = std::uint64_t;
    using StepResult = std::optional<std::string>;  // the step's output; none when it failed
    using NextStep = void (CodexCatalogueLockdown::*)(CheckID id, StepResult output);

    void runStep(CheckID id, std::vector<std::string> arguments, std::string description, NextStep next);
    void receiveLine(CheckID id, std::string line);
    void stepEnded(CheckID id, const std::string& description, NextStep next, ChildProcessExit exit);
    void catalogueRead(CheckID id, StepResult output);
    void promptInputRead(CheckID id, StepResult output);
    // The file holding `catalogue`: the one written last while it still holds it,
    // else a new one.
    std::filesystem::path catalogueFile(const std::string& catalogue);
    void finish(CheckID id, CodexResult<CodexLockedDownLaunch> result);
    void fail(CheckID id, const std::string& reason);

    ChildProcesses& processes_;
    TemporaryFiles& files_;
    const CodexConfiguration& configuration_;
    MainQueue& mainQueue_;
    std::map<CheckID, std::unique_ptr<Check>> checks_;
    CheckID nextCheckID_ = 1;
    std::string writtenCatalogue_;
    std::filesystem::path writtenCatalogueFile_;
    std::string writtenCatalogueState_;
    int catalogueGeneration_ = 0;
    OwnerLifetime lifetime_;
};

}  // namespace tandrel
