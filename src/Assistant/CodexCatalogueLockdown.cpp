#include "Assistant/CodexCatalogueLockdown.h"

#include <span>
#include <system_error>

#include "Assistant/CodexAppServerMessages.h"
#include "Assistant/CodexErrorOutput.h"
#include "Assistant/CodexLaunchArguments.h"
#include "Assistant/CodexModelCatalogue.h"
#include "Logging/Logger.h"
#include "Transcription/TranscriptText.h"

namespace tandrel {

struct CodexCatalogueLockdown::Check {
    std::filesystem::path executable;
    std::map<std::string, std::string> environment;
    std::vector<std::string> overrides;
    std::vector<CodexCompletion<std::vector<std::string>>> waiters;
    std::unique_ptr<ChildProcess> child;
    std::string output;
    bool outputCut = false;
    ScheduledWork timeout;
    std::vector<std::string> catalogueOverride;
};

namespace {

// Changes when the file is replaced or edited (an agent's update, a new configuration),
// so that the agent is checked again.
std::string fileStamp(const std::filesystem::path& file) {
    std::error_code error;
    auto time = std::filesystem::last_write_time(file, error);
    return error ? std::string("?") : std::to_string(time.time_since_epoch().count());
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (auto& part : parts) {
        if (!text.empty()) text += separator;
        text += part;
    }
    return text;
}

}  // namespace

CodexCatalogueLockdown::CodexCatalogueLockdown(ChildProcesses& processes, TemporaryFiles& files, MainQueue& mainQueue)
    : processes_(processes), files_(files), mainQueue_(mainQueue) {}

CodexCatalogueLockdown::~CodexCatalogueLockdown() {
    lifetime_.end();
    checks_.clear();  // ends the children; their waiters are owners that are going too
}

void CodexCatalogueLockdown::prepare(const std::filesystem::path& executable,
                                     const std::map<std::string, std::string>& environment,
                                     const std::vector<std::string>& overrides,
                                     CodexCompletion<std::vector<std::string>> completion) {
    // The user's configuration file may change what the agent offers too.
    auto variable = [&](const char* name) -> std::optional<std::string> {
        auto found = environment.find(name);
        return found == environment.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    auto configuration = codexConfigurationFile(variable("CODEX_HOME"), variable("HOME").value_or("/"));
    auto key = executable.string() + '\n' + fileStamp(executable) + '\n' + fileStamp(configuration) + '\n' +
               joined(overrides, "\n");
    if (auto known = verified_.find(key); known != verified_.end()) {
        completion(CodexResult<std::vector<std::string>>::success(known->second));
        return;
    }
    if (auto running = checks_.find(key); running != checks_.end()) {
        running->second->waiters.push_back(std::move(completion));
        return;
    }
    auto check = std::make_unique<Check>();
    check->executable = executable;
    check->environment = environment;
    check->overrides = overrides;
    check->waiters.push_back(std::move(completion));
    checks_.emplace(key, std::move(check));
    runStep(key, {"debug", "models", "--bundled"}, "reading its model catalogue",
            &CodexCatalogueLockdown::catalogueRead);
}

void CodexCatalogueLockdown::runStep(const std::string& key, std::vector<std::string> arguments,
                                     std::string description,
                                     void (CodexCatalogueLockdown::*next)(const std::string& key, StepResult output)) {
    auto found = checks_.find(key);
    if (found == checks_.end()) return;
    auto& check = *found->second;
    check.output.clear();
    check.outputCut = false;
    auto watch = lifetime_.watch();
    ChildProcessEvents events{
        .outputLine =
            [this, watch, key](std::string line) {
                if (!watch.ownerAlive()) return;
                auto found = checks_.find(key);
                if (found == checks_.end()) return;
                auto& check = *found->second;
                if (check.output.size() + line.size() + 1 > outputLimit) {
                    check.outputCut = true;
                    return;
                }
                check.output += line;
                check.output += '\n';
            },
        .exited =
            [this, watch, key, next, description](ChildProcessExit exit) {
                if (!watch.ownerAlive()) return;
                auto found = checks_.find(key);
                if (found == checks_.end()) return;
                auto& check = *found->second;
                check.timeout.cancel();
                StepResult result;
                if (exit.exitCode == 0 && !check.outputCut) {
                    result = std::move(check.output);
                } else {
                    Logger(LogCategory::app)
                        .error("The Codex agent failed while " + description +
                               (check.outputCut ? " (its output was far too long)" : "") +
                               "; its error output ends with:\n" + redactedForLog(trimmingWhitespace(exit.errorTail)));
                }
                // Not from inside the child's own report: the next step replaces the child.
                mainQueue_.post(lifetime_, [this, key, next, result = std::move(result)]() mutable {
                    (this->*next)(key, std::move(result));
                });
            },
        .overlongLine =
            [this, watch, key] {
                if (!watch.ownerAlive()) return;
                if (auto found = checks_.find(key); found != checks_.end()) found->second->outputCut = true;
            },
    };
    try {
        check.child = processes_.spawn(ChildProcessLaunch{.executable = check.executable,
                                                          .arguments = std::move(arguments),
                                                          .environment = check.environment,
                                                          .maximumLineLength = outputLimit},
                                       std::move(events));
    } catch (const std::exception& error) {
        // Reported after this call, as every other outcome of a check.
        mainQueue_.post(
            lifetime_, [this, key, reason = std::string("could not start it: ") + error.what()] { fail(key, reason); });
        return;
    }
    check.timeout = mainQueue_.postAfter(stepTimeout, lifetime_, [this, key, description] {
        fail(key, "it gave no answer in time while " + description);
    });
}

void CodexCatalogueLockdown::catalogueRead(const std::string& key, StepResult output) {
    if (!output) return fail(key, "its model catalogue could not be read");
    auto catalogue = toolFreeCatalogue(*output, codexMessages::model);
    if (!catalogue) {
        return fail(key, "its bundled model catalogue has no entry for " + std::string(codexMessages::model));
    }
    auto found = checks_.find(key);
    if (found == checks_.end()) return;
    std::filesystem::path file;
    try {
        file = catalogueFile(catalogue->dump());
    } catch (const std::exception& error) {
        return fail(key, std::string("the model catalogue could not be written: ") + error.what());
    }
    auto& check = *found->second;
    check.catalogueOverride = codexCatalogueOverride(file);
    auto overrides = check.overrides;
    overrides.insert(overrides.end(), check.catalogueOverride.begin(), check.catalogueOverride.end());
    runStep(key, codexPromptInputArguments(overrides), "showing what it offers the model",
            &CodexCatalogueLockdown::promptInputRead);
}

void CodexCatalogueLockdown::promptInputRead(const std::string& key, StepResult output) {
    if (!output) return fail(key, "what it offers the model could not be read");
    auto tools = offeredTools(*output);
    if (!tools) return fail(key, "what it offers the model is not in a form this program knows");
    if (!tools->empty()) return fail(key, "it still offers the model these tools: " + joined(*tools, ", "));
    auto found = checks_.find(key);
    if (found == checks_.end()) return;
    auto extra = found->second->catalogueOverride;
    verified_[key] = extra;
    finish(key, CodexResult<std::vector<std::string>>::success(std::move(extra)));
}

std::filesystem::path CodexCatalogueLockdown::catalogueFile(const std::string& catalogue) {
    if (catalogue == writtenCatalogue_ && !writtenCatalogueFile_.empty()) return writtenCatalogueFile_;
    // A new name for new text: an agent started with the earlier one still reads it.
    auto name = "CodexModelCatalogue-" + std::to_string(++catalogueGeneration_) + ".json";
    auto path = files_.directory() / name;
    files_.remove(path);  // left by an earlier run
    auto file = files_.create(name);
    file->write(std::as_bytes(std::span(catalogue.data(), catalogue.size())));
    file->close();
    writtenCatalogue_ = catalogue;
    writtenCatalogueFile_ = path;
    return path;
}

void CodexCatalogueLockdown::fail(const std::string& key, const std::string& reason) {
    Logger(LogCategory::app).error("The Codex agent cannot run without tools, so no turn is started: " + reason);
    finish(key, CodexResult<std::vector<std::string>>::failure(CodexAppServerError::unsafeAgent()));
}

void CodexCatalogueLockdown::finish(const std::string& key, CodexResult<std::vector<std::string>> result) {
    auto found = checks_.find(key);
    if (found == checks_.end()) return;
    auto check = std::move(found->second);
    checks_.erase(found);
    check->timeout.cancel();
    check->child.reset();  // ends a child that is still running
    for (auto& waiter : check->waiters) waiter(result);
}

}  // namespace tandrel
