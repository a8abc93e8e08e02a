/*
 * Builds and checks a tool-free launch of the installed Codex agent by running the agent's own
 * subcommands as child processes. prepare reads the bundled model catalogue, strips it with
 * toolFreeCatalogue, writes it through catalogueFile and returns the override arguments along with
 * the file's recorded state. checkStarted asks the running agent what it loaded, judges that, and
 * then runs a prompt-input step using the launch's overrides, the catalogue arguments and any
 * required features. checkUnchanged asks again and compares the layers and file state. Each child
 * is a Step in steps_ keyed by id, and every outcome reaches its continuation through endStep
 * posted on the main queue.
 */
#include "Assistant/CodexCatalogueLockdown.h"

#include <span>

#include "Assistant/CodexAppServerError.h"
#include "Assistant/CodexAppServerMessages.h"
#include "Assistant/CodexErrorOutput.h"
#include "Assistant/CodexLoadedConfigurationQuery.h"
#include "Assistant/CodexModelCatalogue.h"
#include "Logging/Logger.h"

namespace tandrel {

// One running child: `next` is called once, by endStep; `description` names the step in timeout
// and failure messages.
struct CodexCatalogueLockdown::Step {
    std::string description;
    std::function<void(StepResult)> next;
    std::unique_ptr<ChildProcess> child;
    std::string output;
    // Set when one line or the total output passes outputLimit; a cut step always fails, even with
    // exit code 0.
    bool outputCut = false;
    ScheduledWork timeout;
};

CodexCatalogueLockdown::CodexCatalogueLockdown(ChildProcesses& processes, TemporaryFiles& files,
                                               const CodexConfiguration& configuration, MainQueue& mainQueue)
    : processes_(processes), files_(files), configuration_(configuration), mainQueue_(mainQueue) {}

// The lifetime is ended first, so guarded callbacks and posted work that arrive while the children
// are destroyed do nothing.
CodexCatalogueLockdown::~CodexCatalogueLockdown() {
    lifetime_.end();
    steps_.clear();  // ends the children; their waiters are owners that are going too
}

// The detailed reason goes only to the log; callers all get the same unsafeAgent error.
std::exception_ptr CodexCatalogueLockdown::unsafe(const std::string& reason) {
    Logger(LogCategory::app).error("The Codex agent cannot run without tools, so no turn is started: " + reason);
    return std::make_exception_ptr(CodexAppServerError::unsafeAgent());
}

// MARK: - Before the agent starts

void CodexCatalogueLockdown::prepare(const CodexAgentLaunch& launch,
                                     CodexCompletion<CodexLockedDownLaunch> completion) {
    using Outcome = CodexResult<CodexLockedDownLaunch>;
    // The step's output is the child's standard output, one newline after each line.
    runStep(
        launch, {"debug", "models", "--bundled"}, "reading its model catalogue", [this, completion](StepResult output) {
            if (!output) return completion(Outcome::failure(output.error()));
            // An empty result is reported as the catalogue having no entry for the model.
            auto catalogue = toolFreeCatalogue(output.value(), codexMessages::model);
            if (!catalogue) {
                return completion(Outcome::failure(
                    unsafe("its bundled model catalogue has no entry for " + std::string(codexMessages::model))));
            }
            std::filesystem::path file;
            // Write failures from catalogueFile become an unsafe failure here instead of escaping
            // the child's callback.
            try {
                file = catalogueFile(catalogue->dump());
            } catch (const std::exception& error) {
                return completion(
                    Outcome::failure(unsafe(std::string("the model catalogue could not be written: ") + error.what())));
            }
            CodexLockedDownLaunch lockedDown{
                .arguments = codexCatalogueOverride(file), .catalogue = file, .configuration = {}};
            // Taken before the agent reads it: a later change shows as a different state.
            lockedDown.configuration.parts.push_back(
                {.sources = {.files = {file}, .folders = {}}, .state = writtenCatalogueState_});
            completion(Outcome::success(std::move(lockedDown)));
        });
}

std::filesystem::path CodexCatalogueLockdown::catalogueFile(const std::string& catalogue) {
    CodexConfigurationSources written{.files = {writtenCatalogueFile_}, .folders = {}};
    // The last file is reused only when it holds the same text, exists as recorded and is in the
    // recorded state. For example, -1.json is reused for the same text; once it is edited or
    // deleted, -2.json is written.
    if (catalogue == writtenCatalogue_ && !writtenCatalogueFile_.empty() &&
        configuration_.stateOf(written) == writtenCatalogueState_)
        return writtenCatalogueFile_;
    // A new name for new text: an agent started with the earlier one still reads it.
    auto name = "CodexModelCatalogue-" + std::to_string(++catalogueGeneration_) + ".json";
    auto path = files_.directory() / name;
    files_.remove(path);  // left by an earlier run
    auto file = files_.create(name);
    file->write(std::as_bytes(std::span(catalogue.data(), catalogue.size())));
    file->close();
    writtenCatalogue_ = catalogue;
    writtenCatalogueFile_ = path;
    // The state is recorded right after closing, so a later stateOf comparison exposes any change
    // made to the file.
    writtenCatalogueState_ = configuration_.stateOf({.files = {path}, .folders = {}});
    return path;
}

// MARK: - The running agent

void CodexCatalogueLockdown::checkStarted(const CodexAgentLaunch& launch, const CodexLockedDownLaunch& lockedDown,
                                          CodexAgentRequest agent, CodexCompletion<CodexStartedAgentCheck> completion) {
    // Guarded, so a reply arriving after destruction reaches nothing.
    queryLoadedConfiguration(
        agent, launch.workingDirectory, std::nullopt,
        lifetime_.guard([this, launch, lockedDown, completion](CodexResult<CodexLoadedConfiguration> loaded) {
            if (!loaded) return completion(CodexResult<CodexStartedAgentCheck>::failure(loaded.error()));
            startedAgentJudged(launch, lockedDown, loaded.value(), completion);
        }));
}

void CodexCatalogueLockdown::startedAgentJudged(const CodexAgentLaunch& launch, const CodexLockedDownLaunch& lockedDown,
                                                const CodexLoadedConfiguration& loaded,
                                                CodexCompletion<CodexStartedAgentCheck> completion) {
    using Outcome = CodexResult<CodexStartedAgentCheck>;
    // The order decides the error: a workspace requirement gives forbiddenByRequirements, any
    // other problem gives unsafe, and switch-offs return as success without the prompt-input step
    // being run.
    auto verdict = judgeLoadedConfiguration(loaded, lockedDown.catalogue);
    if (verdict.forbiddenByWorkspace) {
        Logger(LogCategory::app)
            .error("The Codex agent's requirements keep on what must be off, so no turn is started: " +
                   *verdict.forbiddenByWorkspace);
        return completion(Outcome::failure(CodexAppServerError::forbiddenByRequirements()));
    }
    if (verdict.problem) return completion(Outcome::failure(unsafe("what it loaded: " + *verdict.problem)));
    if (!verdict.switchOffs.empty()) {
        return completion(
            Outcome::success(CodexStartedAgentCheck{.switchOffs = std::move(verdict.switchOffs), .checked = {}}));
    }
    // Arguments go in this order: launch overrides, catalogue override, then one pair per required
    // feature. Feature "x" adds "-c" "features.x=true".
    auto overrides = launch.overrides;
    overrides.insert(overrides.end(), lockedDown.arguments.begin(), lockedDown.arguments.end());
    for (auto& feature : verdict.requiredFeatures)
        overrides.insert(overrides.end(), {"-c", "features." + feature + "=true"});
    // Returned only once prompt-input shows text alone, so a caller never holds a checked agent
    // that skipped this step.
    CodexCheckedAgent checked{.layers = verdict.layers,
                              .workingDirectory = launch.workingDirectory,
                              .catalogue = lockedDown.catalogue,
                              .configuration = lockedDown.configuration};
    runStep(launch, codexPromptInputArguments(overrides), "showing what it offers the model",
            [checked, completion](StepResult output) {
                if (!output) return completion(Outcome::failure(output.error()));
                if (auto problem = promptInputProblem(output.value())) {
                    return completion(
                        Outcome::failure(unsafe("what it would give the model is not text alone: " + *problem)));
                }
                completion(Outcome::success(CodexStartedAgentCheck{.switchOffs = {}, .checked = checked}));
            });
}

void CodexCatalogueLockdown::checkUnchanged(const CodexCheckedAgent& checked, std::optional<std::string> threadID,
                                            CodexAgentRequest agent, CodexCompletion<bool> completion) {
    queryLoadedConfiguration(agent, checked.workingDirectory, std::move(threadID),
                             lifetime_.guard([this, checked, completion](CodexResult<CodexLoadedConfiguration> loaded) {
                                 if (!loaded) return completion(CodexResult<bool>::failure(loaded.error()));
                                 auto verdict = judgeLoadedConfiguration(loaded.value(), checked.catalogue);
                                 // True only when the verdict is safe, the layers equal those
                                 // checked at start, and the recorded configuration (the catalogue
                                 // file) still holds; any other outcome is logged with the reason
                                 // when there is one.
                                 bool unchanged = verdict.isSafe() && verdict.layers == checked.layers &&
                                                  checked.configuration.stillHolds(configuration_);
                                 if (!unchanged) {
                                     Logger(LogCategory::app)
                                         .info("The Codex agent's configuration is no longer what was checked" +
                                               (verdict.problem                ? ": " + *verdict.problem
                                                : verdict.forbiddenByWorkspace ? ": " + *verdict.forbiddenByWorkspace
                                                                               : std::string()));
                                 }
                                 completion(CodexResult<bool>::success(unchanged));
                             }));
}

// MARK: - Steps

void CodexCatalogueLockdown::runStep(const CodexAgentLaunch& launch, std::vector<std::string> arguments,
                                     std::string description, std::function<void(StepResult)> next) {
    // Ids start at 1 and are never reused, so a late event for a step that has ended finds no
    // entry and is dropped.
    auto id = nextStepID_++;
    auto& step = *steps_.emplace(id, std::make_unique<Step>()).first->second;
    step.description = std::move(description);
    step.next = std::move(next);
    // Each event is guarded and looks its step up by id, so events arriving after endStep has
    // erased the step are ignored.
    ChildProcessEvents events{
        .outputLine = lifetime_.guard([this, id](std::string line) { receiveLine(id, std::move(line)); }),
        .exited = lifetime_.guard([this, id](ChildProcessExit exit) { stepEnded(id, std::move(exit)); }),
        .overlongLine = lifetime_.guard([this, id] {
            if (auto found = steps_.find(id); found != steps_.end()) found->second->outputCut = true;
        }),
    };
    // The step is already in steps_, so the endStep posted on failure finds it. That failure
    // carries spawn's own exception, not unsafeAgent.
    try {
        step.child = processes_.spawn(ChildProcessLaunch{.executable = launch.executable,
                                                         .arguments = std::move(arguments),
                                                         .environment = launch.environment,
                                                         .workingDirectory = launch.workingDirectory,
                                                         .maximumLineLength = outputLimit},
                                      std::move(events));
    } catch (...) {
        // In its own words, which name what could not be run. Reported after this call,
        // as every other outcome of a step.
        auto failure = StepResult::failure(std::current_exception());
        Logger(LogCategory::app).error("The Codex agent could not be checked: " + failure.errorDescription());
        mainQueue_.post(lifetime_, [this, id, failure] { endStep(id, failure); });
        return;
    }
    // The timeout is set only after a spawn succeeds. It ends the step as unsafe, and endStep then
    // ends the child.
    step.timeout = mainQueue_.postAfter(stepTimeout, lifetime_, [this, id] {
        auto found = steps_.find(id);
        if (found == steps_.end()) return;
        endStep(id, StepResult::failure(unsafe("it gave no answer in time while " + found->second->description)));
    });
}

void CodexCatalogueLockdown::receiveLine(StepID id, std::string line) {
    auto found = steps_.find(id);
    if (found == steps_.end()) return;
    auto& step = *found->second;
    // The +1 counts the newline. With a limit of 32 MiB, 32 MiB−5 bytes held and a 4-byte line
    // make exactly 32 MiB, which fits; one byte more sets outputCut.
    if (step.output.size() + line.size() + 1 > outputLimit) {
        step.outputCut = true;
        return;
    }
    step.output += line;
    step.output += '\n';
}

void CodexCatalogueLockdown::stepEnded(StepID id, ChildProcessExit exit) {
    auto found = steps_.find(id);
    if (found == steps_.end()) return;
    auto& step = *found->second;
    step.timeout.cancel();
    // Success needs exit code 0 and no cut output; anything else logs the error tail and fails as
    // unsafe.
    if (exit.exitCode == 0 && !step.outputCut) {
        auto output = std::move(step.output);
        // Not from inside the child's own report: the next step replaces the child.
        mainQueue_.post(lifetime_, [this, id, output = std::move(output)]() mutable {
            endStep(id, StepResult::success(std::move(output)));
        });
        return;
    }
    Logger(LogCategory::app)
        .error("The Codex agent failed while " + step.description +
               (step.outputCut ? " (its output was far too long)" : "") + "; its error output ends with:\n" +
               redactedErrorTailForLog(exit.errorTail));
    // For example, "reading its model catalogue failed".
    auto reason = step.description + " failed";
    mainQueue_.post(lifetime_, [this, id, reason] { endStep(id, StepResult::failure(unsafe(reason))); });
}

void CodexCatalogueLockdown::endStep(StepID id, StepResult result) {
    auto found = steps_.find(id);
    if (found == steps_.end()) return;
    // The step is moved out and erased before `next` runs. `next` may then start a new step
    // safely, and a second endStep for the same id, such as a timeout racing an exit, finds
    // nothing.
    auto step = std::move(found->second);
    steps_.erase(found);
    step->timeout.cancel();
    step->child.reset();  // ends a child that is still running
    step->next(std::move(result));
}

}  // namespace tandrel
