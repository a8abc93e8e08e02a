#include "Assistant/CodexAppServerClient.h"

#include <unicode/utf8.h>

#include "Assistant/CodexAppServerMessages.h"
#include "Assistant/CodexConfigurationLayers.h"
#include "Assistant/CodexErrorOutput.h"
#include "Assistant/CodexExecutableSearch.h"
#include "Assistant/CodexLaunchArguments.h"
#include "Assistant/CodexPrompts.h"

namespace tandrel {

using nlohmann::json;

namespace {

constexpr std::string_view interruptedTurnMessage = "Codex stopped the update before it finished.";
constexpr std::string_view failedTurnMessage = "Codex could not update the summary.";

std::optional<std::string> variable(const std::map<std::string, std::string>& environment, const char* name) {
    auto found = environment.find(name);
    if (found == environment.end()) return std::nullopt;
    return found->second;
}

bool isValidUTF8(std::string_view bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    auto length = static_cast<std::int32_t>(bytes.size());
    std::int32_t offset = 0;
    while (offset < length) {
        UChar32 c;
        U8_NEXT(data, offset, length, c);
        if (c < 0) return false;
    }
    return true;
}

struct TurnKind {
    std::string operation;
    std::string missingDetail;
    bool answerMayBeEmpty;
    std::string tooLongDetail;
};

TurnKind turnKind(std::string_view key) {
    if (key == codexMessages::summaryKey) {
        return TurnKind{.operation = "updating the summary",
                        .missingDetail = "missing summary",
                        .answerMayBeEmpty = true,
                        .tooLongDetail = "the summary is far longer than a summary can be"};
    }
    return TurnKind{.operation = "cleaning the transcript",
                    .missingDetail = "missing cleaned transcript",
                    .answerMayBeEmpty = false,
                    .tooLongDetail = "the cleaned transcript is far longer than the transcript"};
}

std::string describeExit(const ChildProcessExit& exit) {
    if (exit.signalNumber) return "signal " + std::to_string(*exit.signalNumber);
    if (exit.exitCode) return "exit status " + std::to_string(*exit.exitCode);
    return "unknown status";
}

}  // namespace

// MARK: - Finding and launching the agent

std::optional<std::filesystem::path> CodexAppServerClient::findExecutable(CodexAgentPlatform& platform) {
    auto environment = platform.processes.environment();
    for (auto& candidate :
         codexExecutableCandidates(platform.processes.homeDirectory(), variable(environment, "PATH"))) {
        if (platform.processes.isExecutableFile(candidate)) return candidate;
    }
    return std::nullopt;
}

bool CodexAppServerClient::isExecutableAvailable(CodexAgentPlatform& platform) {
    return findExecutable(platform).has_value();
}

std::vector<std::string> CodexAppServerClient::restrictedAppServerArguments(CodexAgentPlatform& platform) {
    auto arguments = restrictedConfigurationOverrides(platform);
    arguments.insert(arguments.begin(), "app-server");
    return arguments;
}

std::vector<std::string> CodexAppServerClient::restrictedConfigurationOverrides(CodexAgentPlatform& platform) {
    // The executable only sets the agent's PATH, which no override depends on.
    return agentLaunch(platform, findExecutable(platform).value_or("codex")).overrides;
}

std::map<std::string, std::string> CodexAppServerClient::processEnvironment(CodexAgentPlatform& platform,
                                                                            const std::filesystem::path& executable) {
    auto environment = platform.processes.environment();
    environment["PATH"] = codexChildPath(executable.parent_path(), variable(environment, "PATH"));
    environment.insert_or_assign("NO_COLOR", std::string(1, '1'));  // the agent colours its error output otherwise
    auto home = platform.processes.homeDirectory();
    environment.insert_or_assign("HOME", home.string());
    if (auto codexHome = variable(environment, "CODEX_HOME"); codexHome && !codexHome->empty()) {
        // The agent runs in the workspace: a relative folder would be another one there.
        std::error_code ignored;
        environment["CODEX_HOME"] = codexHomeFolder(codexHome, home, std::filesystem::current_path(ignored)).string();
    }
    return environment;
}

CodexAgentLaunch CodexAppServerClient::agentLaunch(CodexAgentPlatform& platform,
                                                   const std::filesystem::path& executable) {
    CodexAgentLaunch launch{
        .executable = executable,
        .environment = processEnvironment(platform, executable),
        .overrides = {},
        .workingDirectory = platform.summaryWorkspace(),
        .codexHome = {},
        .configuration = {},
    };
    launch.codexHome = codexHomeFolder(variable(launch.environment, "CODEX_HOME"), launch.environment.at("HOME"), "/");
    auto layers = codexConfigurationLayers(launch.codexHome, launch.workingDirectory);
    // The state first: a change while the names are read then shows as a change.
    launch.configuration.parts.push_back({.sources = layers, .state = platform.configuration.stateOf(layers)});
    std::optional<CodexConfiguredTools> tools;
    for (auto& file : layers.files) {
        try {
            auto declared = platform.configuration.configuredTools(file);
            if (!tools) tools.emplace();
            tools->mcpServers.insert(tools->mcpServers.end(), declared.mcpServers.begin(), declared.mcpServers.end());
            tools->plugins.insert(tools->plugins.end(), declared.plugins.begin(), declared.plugins.end());
        } catch (const std::exception& error) {
            Logger(LogCategory::app)
                .error(std::string("Codex tool servers and plug-ins stay as configured: ") + error.what());
        }
    }
    launch.overrides = codexConfigurationOverrides(tools);
    return launch;
}

std::shared_ptr<CodexAppServerClient> CodexAppServerClient::create(CodexAgentPlatform& platform) {
    auto executable = findExecutable(platform);
    if (!executable) throw CodexAppServerError::executableNotFound();
    return std::shared_ptr<CodexAppServerClient>(new CodexAppServerClient(platform, std::move(*executable)));
}

CodexAppServerClient::CodexAppServerClient(CodexAgentPlatform& platform, std::filesystem::path executable)
    : platform_(platform), executable_(std::move(executable)) {}

CodexAppServerClient::~CodexAppServerClient() {
    process_.reset();
    auto ended = std::make_exception_ptr(CodexAppServerError::processEnded());
    for (auto& waiter : std::exchange(startWaiters_, {})) {
        deliverLater(std::move(waiter), CodexResult<CodexDone>::failure(ended));
    }
    failPending(ended);
}

template <class T>
void CodexAppServerClient::deliverLater(CodexCompletion<T> completion, CodexResult<T> result) {
    platform_.mainQueue.post(
        [completion = std::move(completion), result = std::move(result)]() mutable { completion(std::move(result)); });
}

// MARK: - Lifecycle

void CodexAppServerClient::start(CodexCompletion<CodexDone> completion) {
    if (initialized_) {
        deliverLater(std::move(completion), CodexResult<CodexDone>::success({}));
        return;
    }
    startWaiters_.push_back(std::move(completion));
    if (startWaiters_.size() > 1) return;  // joins the start in flight

    // No agent starts before it is known to offer the model no tool.
    std::weak_ptr<CodexAppServerClient> weak = weak_from_this();
    auto agent = agentLaunch(platform_, executable_);
    auto generation = ++processGeneration_;
    preparing_ = true;
    platform_.toolLockdown.prepare(agent, [weak, generation, agent](CodexResult<CodexLockedDownLaunch> lockdown) {
        auto self = weak.lock();
        if (!self || !self->preparing_ || self->processGeneration_ != generation) return;  // stopped meanwhile
        self->preparing_ = false;
        if (!lockdown) return self->finishStart(CodexResult<CodexDone>::failure(lockdown.error()));
        self->launch(generation, agent, std::move(lockdown).value());
    });
}

void CodexAppServerClient::launch(std::uint64_t generation, const CodexAgentLaunch& agent,
                                  CodexLockedDownLaunch lockedDown) {
    std::vector<std::string> arguments{"app-server"};
    arguments.insert(arguments.end(), agent.overrides.begin(), agent.overrides.end());
    arguments.insert(arguments.end(), lockedDown.arguments.begin(), lockedDown.arguments.end());
    std::weak_ptr<CodexAppServerClient> weak = weak_from_this();
    ChildProcessEvents events{
        .outputLine =
            [weak, generation](std::string line) {
                auto self = weak.lock();
                if (self && self->processGeneration_ == generation) self->handleMessage(line);
            },
        .exited =
            [weak, generation](ChildProcessExit exit) {
                if (auto self = weak.lock()) self->processDidEnd(generation, std::move(exit));
            },
        .overlongLine =
            [weak, generation] {
                auto self = weak.lock();
                if (self && self->processGeneration_ == generation) self->receivedOverlongLine();
            },
    };
    try {
        process_ = platform_.processes.spawn(
            ChildProcessLaunch{
                .executable = executable_,
                .arguments = std::move(arguments),
                .environment = agent.environment,
                .workingDirectory = agent.workingDirectory,
                .maximumLineLength = messageSizeLimit,
            },
            std::move(events));
    } catch (...) {
        auto error = std::current_exception();
        stop();
        finishStart(CodexResult<CodexDone>::failure(error));
        return;
    }
    checkedConfiguration_ = std::move(lockedDown.configuration);

    request("initialize", codexMessages::initializeParams(), [weak](CodexResult<json> result) {
        auto self = weak.lock();
        if (!self) return;  // its destruction failed the start
        if (!result) {
            self->stop();
            self->finishStart(CodexResult<CodexDone>::failure(result.error()));
            return;
        }
        try {
            self->writeJSON(codexMessages::notification("initialized", json::object()));
        } catch (...) {
            auto error = std::current_exception();
            self->stop();
            self->finishStart(CodexResult<CodexDone>::failure(error));
            return;
        }
        self->initialized_ = true;
        self->finishStart(CodexResult<CodexDone>::success({}));
    });
}

void CodexAppServerClient::finishStart(const CodexResult<CodexDone>& outcome) {
    for (auto& waiter : std::exchange(startWaiters_, {})) deliverLater(std::move(waiter), outcome);
}

void CodexAppServerClient::stop() {
    if (std::exchange(preparing_, false)) {
        finishStart(CodexResult<CodexDone>::failure(CodexAppServerError::processEnded()));
    }
    if (process_) {
        process_->closeInput();
        process_->terminate();
        process_.reset();  // still reaped; reports nothing more
    }
    initialized_ = false;
    checkedConfiguration_.reset();
    failPending(std::make_exception_ptr(CodexAppServerError::processEnded()));
}

bool CodexAppServerClient::agentStillChecked() const {
    return checkedConfiguration_ && checkedConfiguration_->stillHolds(platform_.configuration);
}

void CodexAppServerClient::restart(CodexCompletion<CodexDone> completion) {
    if (startWaiters_.empty()) stop();
    start(std::move(completion));
}

void CodexAppServerClient::processDidEnd(std::uint64_t generation, ChildProcessExit exit) {
    if (generation != processGeneration_) return;
    if (!process_ && !initialized_) return;
    // The user sees one line; the whole tail goes to the log, without what could sign
    // somebody in.
    logger_.error("The Codex agent ended unexpectedly (" + describeExit(exit) + "); its error output ends with:\n" +
                  redactedErrorTailForLog(exit.errorTail));
    std::optional<std::string> payload;
    if (isValidUTF8(exit.errorTail)) payload = lastMeaningfulErrorLine(exit.errorTail);
    process_.reset();
    initialized_ = false;
    checkedConfiguration_.reset();
    failPending(std::make_exception_ptr(CodexAppServerError::processEnded(std::move(payload))));
}

void CodexAppServerClient::receivedOverlongLine() {
    // What was cut away may have answered anything pending: the conversation cannot go on.
    logger_.error("Codex sent a message larger than " + std::to_string(messageSizeLimit / (1024 * 1024)) +
                  " MB; the agent is stopped");
    failPending(std::make_exception_ptr(CodexAppServerError::invalidResponse("a message was far too large")));
    stop();
}

void CodexAppServerClient::failPending(const std::exception_ptr& error) {
    for (auto& [id, pending] : std::exchange(pendingRequests_, {})) {
        pending.timeout.cancel();
        deliverLater(std::move(pending.completion), CodexResult<json>::failure(error));
    }
    for (auto& [id, turn] : std::exchange(turnContinuations_, {})) {
        turn.timeout.cancel();
        deliverLater(std::move(turn.completion), CodexResult<json>::failure(error));
    }
    completedTurns_.clear();
    discardedTurnIDs_.clear();
    completedOrder_.clear();
    discardedOrder_.clear();
}

// MARK: - Requests and turns

void CodexAppServerClient::writeJSON(const json& message) {
    if (!process_) throw CodexAppServerError::processEnded();
    process_->writeLine(message.dump());
}

void CodexAppServerClient::request(std::string method, json params, CodexCompletion<json> completion) {
    if (!process_) {
        deliverLater(std::move(completion), CodexResult<json>::failure(CodexAppServerError::processEnded()));
        return;
    }
    auto id = nextRequestID_++;
    std::weak_ptr<CodexAppServerClient> weak = weak_from_this();
    auto timeout = platform_.mainQueue.postAfter(requestTimeout, [weak, id, method] {
        if (auto self = weak.lock()) self->requestTimedOut(id, method);
    });
    pendingRequests_.emplace(id, PendingRequest{.completion = std::move(completion), .timeout = timeout});
    try {
        writeJSON(codexMessages::request(id, method, std::move(params)));
    } catch (...) {
        auto error = std::current_exception();
        auto pending = pendingRequests_.find(id);
        if (pending == pendingRequests_.end()) return;
        pending->second.timeout.cancel();
        auto failed = std::move(pending->second.completion);
        pendingRequests_.erase(pending);
        deliverLater(std::move(failed), CodexResult<json>::failure(error));
    }
}

void CodexAppServerClient::requestTimedOut(std::int64_t id, const std::string& method) {
    auto pending = pendingRequests_.find(id);
    if (pending == pendingRequests_.end()) return;
    auto completion = std::move(pending->second.completion);
    pendingRequests_.erase(pending);
    completion(CodexResult<json>::failure(CodexAppServerError::timedOut("waiting for " + method)));
}

void CodexAppServerClient::handleMessage(const std::string& line) {
    auto message = json::parse(line, nullptr, false);
    if (!message.is_object()) return;
    auto id = message.find("id");
    if (id != message.end() && id->is_number_integer()) {
        auto pending = pendingRequests_.find(id->get<std::int64_t>());
        if (pending != pendingRequests_.end()) {
            pending->second.timeout.cancel();
            auto completion = std::move(pending->second.completion);
            pendingRequests_.erase(pending);
            auto error = message.find("error");
            auto result = message.find("result");
            if (error != message.end() && error->is_object()) {
                completion(
                    CodexResult<json>::failure(CodexAppServerError::server(codexMessages::errorMessage(*error))));
            } else if (result != message.end() && result->is_object()) {
                completion(CodexResult<json>::success(*result));
            } else {
                completion(CodexResult<json>::failure(CodexAppServerError::invalidResponse("empty response")));
            }
            return;
        }
    }
    auto method = message.find("method");
    if (method != message.end() && method->is_string() && *method == "turn/completed") handleTurnCompleted(message);
}

void CodexAppServerClient::handleTurnCompleted(const json& message) {
    auto params = message.find("params");
    if (params == message.end() || !params->is_object()) return;
    auto turn = params->find("turn");
    if (turn == params->end() || !turn->is_object()) return;
    auto id = turn->find("id");
    if (id == turn->end() || !id->is_string()) return;
    auto turnID = id->get<std::string>();

    if (discardedTurnIDs_.erase(turnID) > 0) {
        std::erase(discardedOrder_, turnID);
        return;
    }

    auto status = turn->find("status");
    auto error = turn->find("error");
    auto outcome = TurnOutcome::success(*turn);
    if (status != turn->end() && status->is_string() && *status == "failed") {
        outcome = TurnOutcome::failure(CodexAppServerError::turnFailed(error != turn->end() && error->is_object()
                                                                           ? codexMessages::errorMessage(*error)
                                                                           : std::string(failedTurnMessage)));
    } else if (status != turn->end() && status->is_string() && *status == "interrupted") {
        outcome = TurnOutcome::failure(CodexAppServerError::turnFailed(std::string(interruptedTurnMessage)));
    }

    auto waiting = turnContinuations_.find(turnID);
    if (waiting == turnContinuations_.end()) {
        rememberCompleted(turnID, std::move(outcome));
        return;
    }
    waiting->second.timeout.cancel();
    auto completion = std::move(waiting->second.completion);
    turnContinuations_.erase(waiting);
    completion(std::move(outcome));
}

void CodexAppServerClient::waitForTurn(std::string turnID, std::string operation, CodexCompletion<json> completion) {
    if (auto completed = completedTurns_.find(turnID); completed != completedTurns_.end()) {
        auto outcome = std::move(completed->second);
        completedTurns_.erase(completed);
        std::erase(completedOrder_, turnID);
        deliverLater(std::move(completion), std::move(outcome));
        return;
    }
    if (turnContinuations_.contains(turnID)) {
        // One waiter per turn: a second would leave the first without an answer.
        deliverLater(std::move(completion),
                     CodexResult<json>::failure(CodexAppServerError::invalidResponse("turn is already awaited")));
        return;
    }
    std::weak_ptr<CodexAppServerClient> weak = weak_from_this();
    auto timeout = platform_.mainQueue.postAfter(turnTimeout, [weak, turnID] {
        if (auto self = weak.lock()) self->turnTimedOut(turnID);
    });
    turnContinuations_.emplace(
        turnID,
        PendingTurn{.completion = std::move(completion), .timeout = timeout, .operation = std::move(operation)});
}

void CodexAppServerClient::turnTimedOut(const std::string& turnID) {
    auto waiting = turnContinuations_.find(turnID);
    if (waiting == turnContinuations_.end()) return;
    auto completion = std::move(waiting->second.completion);
    auto operation = std::move(waiting->second.operation);
    turnContinuations_.erase(waiting);
    rememberDiscarded(turnID);
    completion(CodexResult<json>::failure(CodexAppServerError::timedOut(operation)));
}

void CodexAppServerClient::rememberCompleted(const std::string& turnID, TurnOutcome outcome) {
    if (!completedTurns_.insert_or_assign(turnID, std::move(outcome)).second) return;  // replaced: same place
    completedOrder_.push_back(turnID);
    if (completedOrder_.size() <= rememberedTurnLimit) return;
    completedTurns_.erase(completedOrder_.front());
    completedOrder_.pop_front();
}

void CodexAppServerClient::rememberDiscarded(const std::string& turnID) {
    if (!discardedTurnIDs_.insert(turnID).second) return;
    discardedOrder_.push_back(turnID);
    if (discardedOrder_.size() <= rememberedTurnLimit) return;
    discardedTurnIDs_.erase(discardedOrder_.front());
    discardedOrder_.pop_front();
}

// MARK: - Messages

void CodexAppServerClient::accountType(bool refreshToken, CodexCompletion<std::optional<std::string>> completion) {
    request(
        "account/read", codexMessages::accountReadParams(refreshToken),
        [completion = std::move(completion)](CodexResult<json> result) {
            if (!result) {
                auto error = result.codexError();
                if (error && error->kind() == CodexAppServerError::Kind::server &&
                    codexMessages::isUnauthorizedAccountMessage(error->what())) {
                    // The stored sign-in was refused: the user has to sign in again.
                    Logger(LogCategory::app)
                        .info(std::string("Codex account check refused the sign-in: ") + error->what());
                    return completion(CodexResult<std::optional<std::string>>::success(std::nullopt));
                }
                return completion(CodexResult<std::optional<std::string>>::failure(result.error()));
            }
            completion(CodexResult<std::optional<std::string>>::success(codexMessages::accountType(result.value())));
        });
}

void CodexAppServerClient::beginChatGPTLogin(CodexCompletion<std::string> completion) {
    request("account/login/start", codexMessages::loginStartParams(),
            [completion = std::move(completion)](CodexResult<json> result) {
                if (!result) return completion(CodexResult<std::string>::failure(result.error()));
                try {
                    auto url = codexMessages::authURL(result.value());
                    if (!codexMessages::isHttpsURL(url)) {
                        // The address is the agent's; it may carry a sign-in token, so it is not logged.
                        Logger(LogCategory::app).error("Refused a Codex sign-in address that is not an https URL");
                        throw CodexAppServerError::invalidResponse("sign-in URL is not an https address");
                    }
                    completion(CodexResult<std::string>::success(std::move(url)));
                } catch (...) {
                    completion(CodexResult<std::string>::failure(std::current_exception()));
                }
            });
}

void CodexAppServerClient::startSummaryThread(CodexCompletion<std::string> completion) {
    startThread(std::string(codexPrompts::summaryBaseInstructions), std::string(codexMessages::summaryServiceName),
                std::move(completion));
}

void CodexAppServerClient::startTranscriptCleanupThread(CodexCompletion<std::string> completion) {
    startThread(std::string(codexPrompts::cleanupBaseInstructions), std::string(codexMessages::cleanupServiceName),
                std::move(completion));
}

void CodexAppServerClient::startThread(std::string baseInstructions, std::string serviceName,
                                       CodexCompletion<std::string> completion) {
    openThread(codexMessages::threadStartParams(platform_.summaryWorkspace(), baseInstructions, serviceName), 1,
               std::move(completion));
}

void CodexAppServerClient::openThread(json params, int attempt, CodexCompletion<std::string> completion) {
    std::weak_ptr<CodexAppServerClient> weak = weak_from_this();
    // Once more on an agent started and checked afresh, or the error that ends it.
    auto again = [weak, params, attempt, completion](const char* when) {
        auto self = weak.lock();
        if (!self) return completion(CodexResult<std::string>::failure(CodexAppServerError::processEnded()));
        if (attempt >= configurationChangeAttempts) {
            self->logger_.error("The Codex agent's configuration kept changing while a thread was opened");
            self->stop();
            return self->deliverLater(completion,
                                      CodexResult<std::string>::failure(CodexAppServerError::unsafeAgent()));
        }
        self->logger_.info(std::string("The Codex agent's configuration changed ") + when +
                           "; the agent is checked and started again");
        self->restart([weak, params, attempt, completion](CodexResult<CodexDone> restarted) {
            if (!restarted) return completion(CodexResult<std::string>::failure(restarted.error()));
            auto self = weak.lock();
            if (!self) return completion(CodexResult<std::string>::failure(CodexAppServerError::processEnded()));
            self->openThread(params, attempt + 1, completion);
        });
    };
    if (initialized_ && !agentStillChecked()) return again("since it was checked");
    request("thread/start", params, [weak, again, completion](CodexResult<json> result) {
        if (!result) return completion(CodexResult<std::string>::failure(result.error()));
        auto self = weak.lock();
        if (!self) return completion(CodexResult<std::string>::failure(CodexAppServerError::processEnded()));
        // The agent read its configuration while it opened the thread: unchanged now, it
        // read what was checked.
        if (!self->agentStillChecked()) return again("while a thread was opened");
        try {
            completion(CodexResult<std::string>::success(codexMessages::threadID(result.value())));
        } catch (...) {
            completion(CodexResult<std::string>::failure(std::current_exception()));
        }
    });
}

void CodexAppServerClient::updateSummary(std::string threadID, std::string transcriptDelta,
                                         std::string additionalContext, std::optional<std::string> existingSummary,
                                         CodexCompletion<std::string> completion) {
    runTurn(std::move(threadID), codexPrompts::summaryTurnText(transcriptDelta, additionalContext, existingSummary),
            std::string(codexMessages::summaryKey), summaryAnswerLimit, std::move(completion));
}

void CodexAppServerClient::cleanTranscript(std::string threadID, std::string transcript, std::string additionalContext,
                                           CodexCompletion<std::string> completion) {
    auto limit = cleanupAnswerLimit(transcript.size());
    runTurn(std::move(threadID), codexPrompts::cleanupTurnText(transcript, additionalContext),
            std::string(codexMessages::cleanupKey), limit, std::move(completion));
}

std::size_t CodexAppServerClient::cleanupAnswerLimit(std::size_t transcriptBytes) { return 3 * transcriptBytes + 4096; }

void CodexAppServerClient::runTurn(std::string threadID, std::string text, std::string key, std::size_t answerLimit,
                                   CodexCompletion<std::string> completion) {
    using Answer = CodexResult<std::string>;
    std::weak_ptr<CodexAppServerClient> weak = weak_from_this();
    auto params = codexMessages::turnStartParams(threadID, text, key);
    request("turn/start", std::move(params),
            [weak, threadID, key, answerLimit, completion = std::move(completion)](CodexResult<json> started) {
                if (!started) return completion(Answer::failure(started.error()));
                std::string turnID;
                try {
                    turnID = codexMessages::turnID(started.value());
                } catch (...) {
                    return completion(Answer::failure(std::current_exception()));
                }
                auto self = weak.lock();
                if (!self) return completion(Answer::failure(CodexAppServerError::processEnded()));
                auto kind = turnKind(key);
                self->waitForTurn(
                    turnID, kind.operation,
                    [weak, threadID, turnID, key, kind, answerLimit, completion](CodexResult<json> finished) {
                        if (!finished) {
                            auto error = finished.codexError();
                            auto self = weak.lock();
                            if (error && error->kind() == CodexAppServerError::Kind::timedOut && self) {
                                // Ask the agent to stop the turn; whatever it answers, the time-out is reported.
                                auto timedOut = finished.error();
                                self->request("turn/interrupt", codexMessages::turnInterruptParams(threadID, turnID),
                                              [completion, timedOut](CodexResult<json>) {
                                                  completion(Answer::failure(timedOut));
                                              });
                                return;
                            }
                            return completion(Answer::failure(finished.error()));
                        }
                        try {
                            auto answer = codexMessages::structuredString(
                                key, codexMessages::agentAnswer(finished.value(), kind.missingDetail));
                            if (answer.empty() && !kind.answerMayBeEmpty) {
                                throw CodexAppServerError::invalidResponse("cleaned transcript was empty");
                            }
                            if (answer.size() > answerLimit) {
                                throw CodexAppServerError::invalidResponse(kind.tooLongDetail);
                            }
                            completion(Answer::success(std::move(answer)));
                        } catch (...) {
                            completion(Answer::failure(std::current_exception()));
                        }
                    });
            });
}

}  // namespace tandrel
