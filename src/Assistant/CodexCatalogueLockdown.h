#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Assistant/CodexLoadedConfiguration.h"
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
// 1. before an agent starts, `codex debug models --bundled` gives the agent's own
//    catalogue; its entry for the program's model, the tool-giving fields cleared, is
//    written (0600) into the program's private folder and named with -c
//    model_catalog_json;
// 2. once it runs, the agent is asked what it loaded (CodexLoadedConfiguration.h);
// 3. when that is safe, `codex debug prompt-input` with exactly the launch's
//    arguments, environment and working folder (and the features the agent's
//    requirements turn on) must show messages of text and nothing else.
// The steps with children of their own run at every agent start; nothing waits on the
// main thread. Nothing is kept from one start to the next but the catalogue file,
// which is read again each time and written anew when it differs or is gone.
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
    void checkStarted(const CodexAgentLaunch& launch, const CodexLockedDownLaunch& lockedDown, CodexAgentRequest agent,
                      CodexCompletion<CodexStartedAgentCheck> completion) override;
    void checkUnchanged(const CodexCheckedAgent& checked, std::optional<std::string> threadID, CodexAgentRequest agent,
                        CodexCompletion<bool> completion) override;

private:
    struct Step;
    using StepID = std::uint64_t;
    // The step's output; else the error to report (the agent's own when it could not
    // be run at all, unsafeAgent otherwise).
    using StepResult = CodexResult<std::string>;

    void runStep(const CodexAgentLaunch& launch, std::vector<std::string> arguments, std::string description,
                 std::function<void(StepResult)> next);
    void receiveLine(StepID id, std::string line);
    void stepEnded(StepID id, ChildProcessExit exit);
    void endStep(StepID id, StepResult result);
    void startedAgentJudged(const CodexAgentLaunch& launch, const CodexLockedDownLaunch& lockedDown,
                            const CodexLoadedConfiguration& loaded, CodexCompletion<CodexStartedAgentCheck> completion);
    // The file holding `catalogue`: the one written last while it still holds it,
    // else a new one.
    std::filesystem::path catalogueFile(const std::string& catalogue);
    // Logs why and gives unsafeAgent.
    static std::exception_ptr unsafe(const std::string& reason);

    ChildProcesses& processes_;
    TemporaryFiles& files_;
    const CodexConfiguration& configuration_;
    MainQueue& mainQueue_;
    std::map<StepID, std::unique_ptr<Step>> steps_;
    StepID nextStepID_ = 1;
    std::string writtenCatalogue_;
    std::filesystem::path writtenCatalogueFile_;
    std::string writtenCatalogueState_;
    int catalogueGeneration_ = 0;
    OwnerLifetime lifetime_;
};

}  // namespace tandrel
