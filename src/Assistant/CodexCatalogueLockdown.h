#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Assistant/CodexToolLockdown.h"
#include "Platform/ChildProcess.h"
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
// 2. `codex debug prompt-input` with exactly the program's arguments must then show
//    no tool at all.
// Both children run asynchronously; nothing waits on the main thread. A verified
// answer is kept for the executable and those overrides as long as neither the
// executable's file nor the agent's configuration file changes; a failure is not kept,
// so that the next start checks again.
//
// A catalogue file, once named to an agent, stays until the program exits: the agent
// reads it again for every thread.
class CodexCatalogueLockdown final : public CodexToolLockdown {
public:
    // Each step may take this long before the agent counts as unsafe.
    static constexpr Duration stepTimeout = std::chrono::seconds(30);
    // More output than this from one step is not read.
    static constexpr std::size_t outputLimit = 32 * 1024 * 1024;

    CodexCatalogueLockdown(ChildProcesses& processes, TemporaryFiles& files, MainQueue& mainQueue);
    ~CodexCatalogueLockdown() override;
    CodexCatalogueLockdown(const CodexCatalogueLockdown&) = delete;
    CodexCatalogueLockdown& operator=(const CodexCatalogueLockdown&) = delete;

    void prepare(const std::filesystem::path& executable, const std::map<std::string, std::string>& environment,
                 const std::vector<std::string>& overrides,
                 CodexCompletion<std::vector<std::string>> completion) override;

private:
    struct Check;
    using StepResult = std::optional<std::string>;  // the step's output; none when it failed

    void runStep(const std::string& key, std::vector<std::string> arguments, std::string description,
                 void (CodexCatalogueLockdown::*next)(const std::string& key, StepResult output));
    void catalogueRead(const std::string& key, StepResult output);
    void promptInputRead(const std::string& key, StepResult output);
    // The file holding `catalogue`, written when its text is new.
    std::filesystem::path catalogueFile(const std::string& catalogue);
    void finish(const std::string& key, CodexResult<std::vector<std::string>> result);
    void fail(const std::string& key, const std::string& reason);

    ChildProcesses& processes_;
    TemporaryFiles& files_;
    MainQueue& mainQueue_;
    std::map<std::string, std::unique_ptr<Check>> checks_;      // in flight, by key
    std::map<std::string, std::vector<std::string>> verified_;  // by key
    std::string writtenCatalogue_;
    std::filesystem::path writtenCatalogueFile_;
    int catalogueGeneration_ = 0;
    OwnerLifetime lifetime_;
};

}  // namespace tandrel
