#include "Assistant/CodexCatalogueLockdown.h"

#include <span>

#include "Assistant/CodexAppServerMessages.h"
#include "Assistant/CodexErrorOutput.h"
#include "Assistant/CodexLaunchArguments.h"
#include "Assistant/CodexModelCatalogue.h"
#include "Logging/Logger.h"

namespace tandrel {

struct CodexCatalogueLockdown::Check {
    CodexAgentLaunch launch;
    CodexCompletion<CodexLockedDownLaunch> completion;
    std::unique_ptr<ChildProcess> child;
    std::string output;
    bool outputCut = false;
    ScheduledWork timeout;
    std::vector<std::string> catalogueOverride;
    CodexCheckedConfiguration configuration;
};

CodexCatalogueLockdown::CodexCatalogueLockdown(ChildProcesses& processes, TemporaryFiles& files,
                                               const CodexConfiguration& configuration, MainQueue& mainQueue)
    : processes_(processes), files_(files), configuration_(configuration), mainQueue_(mainQueue) {}

CodexCatalogueLockdown::~CodexCatalogueLockdown() {
    lifetime_.end();
    checks_.clear();  // ends the children; their waiters are owners that are going too
}

void CodexCatalogueLockdown::prepare(const CodexAgentLaunch& launch,
                                     CodexCompletion<CodexLockedDownLaunch> completion) {
    auto id = nextCheckID_++;
    auto check = std::make_unique<Check>();
    check->launch = launch;
    check->completion = std::move(completion);
    check->configuration = launch.configuration;
    checks_.emplace(id, std::move(check));
    runStep(id, {"debug", "models", "--bundled"}, "reading its model catalogue",
            &CodexCatalogueLockdown::catalogueRead);
}

void CodexCatalogueLockdown::runStep(CheckID id, std::vector<std::string> arguments, std::string description,
                                     NextStep next) {
    auto found = checks_.find(id);
    if (found == checks_.end()) return;
    auto& check = *found->second;
    check.output.clear();
    check.outputCut = false;
    ChildProcessEvents events{
        .outputLine = lifetime_.guard([this, id](std::string line) { receiveLine(id, std::move(line)); }),
        .exited = lifetime_.guard([this, id, next, description](ChildProcessExit exit) {
            stepEnded(id, description, next, std::move(exit));
        }),
        .overlongLine = lifetime_.guard([this, id] {
            if (auto found = checks_.find(id); found != checks_.end()) found->second->outputCut = true;
        }),
    };
    try {
        check.child = processes_.spawn(ChildProcessLaunch{.executable = check.launch.executable,
                                                          .arguments = std::move(arguments),
                                                          .environment = check.launch.environment,
                                                          .workingDirectory = check.launch.workingDirectory,
                                                          .maximumLineLength = outputLimit},
                                       std::move(events));
    } catch (const std::exception& error) {
        // Reported after this call, as every other outcome of a check.
        mainQueue_.post(lifetime_,
                        [this, id, reason = std::string("could not start it: ") + error.what()] { fail(id, reason); });
        return;
    }
    check.timeout = mainQueue_.postAfter(stepTimeout, lifetime_, [this, id, description] {
        fail(id, "it gave no answer in time while " + description);
    });
}

void CodexCatalogueLockdown::receiveLine(CheckID id, std::string line) {
    auto found = checks_.find(id);
    if (found == checks_.end()) return;
    auto& check = *found->second;
    if (check.output.size() + line.size() + 1 > outputLimit) {
        check.outputCut = true;
        return;
    }
    check.output += line;
    check.output += '\n';
}

void CodexCatalogueLockdown::stepEnded(CheckID id, const std::string& description, NextStep next,
                                       ChildProcessExit exit) {
    auto found = checks_.find(id);
    if (found == checks_.end()) return;
    auto& check = *found->second;
    check.timeout.cancel();
    StepResult result;
    if (exit.exitCode == 0 && !check.outputCut) {
        result = std::move(check.output);
    } else {
        Logger(LogCategory::app)
            .error("The Codex agent failed while " + description +
                   (check.outputCut ? " (its output was far too long)" : "") + "; its error output ends with:\n" +
                   redactedErrorTailForLog(exit.errorTail));
    }
    // Not from inside the child's own report: the next step replaces the child.
    mainQueue_.post(lifetime_,
                    [this, id, next, result = std::move(result)]() mutable { (this->*next)(id, std::move(result)); });
}

void CodexCatalogueLockdown::catalogueRead(CheckID id, StepResult output) {
    if (!output) return fail(id, "its model catalogue could not be read");
    auto catalogue = toolFreeCatalogue(*output, codexMessages::model);
    if (!catalogue) {
        return fail(id, "its bundled model catalogue has no entry for " + std::string(codexMessages::model));
    }
    auto found = checks_.find(id);
    if (found == checks_.end()) return;
    std::filesystem::path file;
    try {
        file = catalogueFile(catalogue->dump());
    } catch (const std::exception& error) {
        return fail(id, std::string("the model catalogue could not be written: ") + error.what());
    }
    auto& check = *found->second;
    check.catalogueOverride = codexCatalogueOverride(file);
    // Taken before the agent reads it: a later change shows as a different state.
    check.configuration.parts.push_back({.sources = {.files = {file}, .folders = {}}, .state = writtenCatalogueState_});
    auto overrides = check.launch.overrides;
    overrides.insert(overrides.end(), check.catalogueOverride.begin(), check.catalogueOverride.end());
    runStep(id, codexPromptInputArguments(overrides), "showing what it offers the model",
            &CodexCatalogueLockdown::promptInputRead);
}

void CodexCatalogueLockdown::promptInputRead(CheckID id, StepResult output) {
    if (!output) return fail(id, "what it offers the model could not be read");
    if (auto problem = promptInputProblem(*output)) {
        return fail(id, "what it would give the model is not text alone: " + *problem);
    }
    auto found = checks_.find(id);
    if (found == checks_.end()) return;
    auto& check = *found->second;
    finish(id, CodexResult<CodexLockedDownLaunch>::success(
                   CodexLockedDownLaunch{.arguments = check.catalogueOverride, .configuration = check.configuration}));
}

std::filesystem::path CodexCatalogueLockdown::catalogueFile(const std::string& catalogue) {
    CodexConfigurationSources written{.files = {writtenCatalogueFile_}, .folders = {}};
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
    writtenCatalogueState_ = configuration_.stateOf({.files = {path}, .folders = {}});
    return path;
}

void CodexCatalogueLockdown::fail(CheckID id, const std::string& reason) {
    Logger(LogCategory::app).error("The Codex agent cannot run without tools, so no turn is started: " + reason);
    finish(id, CodexResult<CodexLockedDownLaunch>::failure(CodexAppServerError::unsafeAgent()));
}

void CodexCatalogueLockdown::finish(CheckID id, CodexResult<CodexLockedDownLaunch> result) {
    auto found = checks_.find(id);
    if (found == checks_.end()) return;
    auto check = std::move(found->second);
    checks_.erase(found);
    check->timeout.cancel();
    check->child.reset();  // ends a child that is still running
    check->completion(std::move(result));
}

}  // namespace tandrel
