/*
 * Drives one Codex app-server child process for summary and transcript-cleanup callers, exchanging
 * line-delimited JSON. start prepares a locked-down launch, spawns the agent, sends initialize and
 * then initialized, and has the lockdown check what the agent loaded. When that check finds
 * settings to switch off, it starts a fresh agent with them switched off; all waiters queued
 * meanwhile get the one outcome. Requests carry increasing integer IDs, each with its own timer,
 * and turns are matched to their turn/completed notifications. A process generation counter makes
 * callbacks from a superseded process or preparation do nothing.
 */
#include "Assistant/CodexAppServerClient.h"

#include <unicode/utf8.h>

#include "Assistant/CodexAgentInvocation.h"
#include "Assistant/CodexAppServerMessages.h"
#include "Assistant/CodexErrorOutput.h"
#include "Assistant/CodexJsonDepth.h"
#include "Assistant/CodexPrompts.h"
#include "Assistant/CodexServerRequestAnswers.h"

namespace tandrel {

using nlohmann::json;

namespace {

constexpr std::string_view interruptedTurnMessage = "Codex stopped the update before it finished.";
constexpr std::string_view failedTurnMessage = "Codex could not update the summary.";

// Walks the bytes with ICU's U8_NEXT, which sets c negative on an ill-formed sequence; an empty
// string counts as valid.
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

// What a call learns when its client is gone.
std::exception_ptr agentEnded() { return std::make_exception_ptr(CodexAppServerError::processEnded()); }

// A signal takes precedence over an exit code: signal 9 gives "signal 9", exit code 1 gives "exit
// status 1", and neither gives "unknown status".
std::string describeExit(const ChildProcessExit& exit) {
    if (exit.signalNumber) return "signal " + std::to_string(*exit.signalNumber);
    if (exit.exitCode) return "exit status " + std::to_string(*exit.exitCode);
    return "unknown status";
}

}  // namespace

// MARK: - Finding and launching the agent

std::optional<std::filesystem::path> CodexAppServerClient::findExecutable(CodexAgentPlatform& platform) {
    return findCodexExecutable(platform);
}

bool CodexAppServerClient::isExecutableAvailable(CodexAgentPlatform& platform) {
    return findExecutable(platform).has_value();
}

std::vector<std::string> CodexAppServerClient::restrictedAppServerArguments() { return codexAppServerArguments(); }

std::map<std::string, std::string> CodexAppServerClient::processEnvironment(CodexAgentPlatform& platform,
                                                                            const std::filesystem::path& executable) {
    return codexProcessEnvironment(platform, executable);
}

std::shared_ptr<CodexAppServerClient> CodexAppServerClient::create(CodexAgentPlatform& platform) {
    auto executable = findExecutable(platform);
    // Throws rather than returning a client when no executable is found.
    if (!executable) throw CodexAppServerError::executableNotFound();
    // A shared_ptr owner is required: the methods hand weak_from_this to their callbacks, and that
    // pointer is empty for an object no shared_ptr owns.
    return std::shared_ptr<CodexAppServerClient>(new CodexAppServerClient(platform, std::move(*executable)));
}

CodexAppServerClient::CodexAppServerClient(CodexAgentPlatform& platform, std::filesystem::path executable)
    : platform_(platform), executable_(std::move(executable)) {}

CodexAppServerClient::~CodexAppServerClient() {
    // The process is dropped first. Then every start waiter and pending request or turn is failed
    // with processEnded, posted to the main queue.
    process_.reset();
    auto ended = std::make_exception_ptr(CodexAppServerError::processEnded());
    for (auto& waiter : std::exchange(startWaiters_, {})) {
        deliverLater(std::move(waiter), CodexResult<CodexDone>::failure(ended));
    }
    failPending(ended);
}

template <class T>
void CodexAppServerClient::deliverLater(CodexCompletion<T> completion, CodexResult<T> result) {
    // The completion runs later from the main queue rather than inside the caller's call.
    platform_.mainQueue.post(
        [completion = std::move(completion), result = std::move(result)]() mutable { completion(std::move(result)); });
}

// MARK: - Lifecycle

void CodexAppServerClient::start(CodexCompletion<CodexDone> completion) {
    // An already initialized client still answers success through the queue, not inline.
    if (initialized_) {
        deliverLater(std::move(completion), CodexResult<CodexDone>::success({}));
        return;
    }
    startWaiters_.push_back(std::move(completion));
    if (startWaiters_.size() > 1) return;  // joins the start in flight
    // preparing_ marks a start in progress. stop and failStart clear it, which turns this
    // attempt's outstanding callbacks into no-ops.
    preparing_ = true;
    startAgent({}, 1);
}

void CodexAppServerClient::startAgent(std::vector<CodexSwitchOff> switchOffs, int attempt) {
    // No agent starts before it has the program's model catalogue.
    std::weak_ptr<CodexAppServerClient> weak = weak_from_this();
    auto agent = codexAgentLaunch(platform_, executable_, switchOffs);
    // Each attempt bumps processGeneration_; callbacks holding an older generation ignore what
    // they receive.
    auto generation = ++processGeneration_;
    // The lockdown prepares asynchronously; the agent, switchOffs and attempt are captured by
    // value for its callback.
    platform_.toolLockdown.prepare(
        agent, [weak, generation, agent, switchOffs, attempt](CodexResult<CodexLockedDownLaunch> lockdown) {
            auto self = weak.lock();
            if (!self || !self->preparing_ || self->processGeneration_ != generation) return;  // stopped meanwhile
            if (!lockdown) return self->failStart(lockdown.error());
            self->launch(generation, {.agent = agent, .lockedDown = std::move(lockdown).value()}, switchOffs, attempt);
        });
}

void CodexAppServerClient::launch(std::uint64_t generation, const Launch& launch,
                                  const std::vector<CodexSwitchOff>& switchOffs, int attempt) {
    // Arguments are "app-server", then the launch's overrides, then the lockdown's arguments, in
    // that order.
    std::vector<std::string> arguments{"app-server"};
    arguments.insert(arguments.end(), launch.agent.overrides.begin(), launch.agent.overrides.end());
    arguments.insert(arguments.end(), launch.lockedDown.arguments.begin(), launch.lockedDown.arguments.end());
    std::weak_ptr<CodexAppServerClient> weak = weak_from_this();
    ChildProcessEvents events{
        .outputLine =
            [weak, generation](std::string line) {
                auto self = weak.lock();
                // Output from an earlier process is ignored by comparing its captured generation
                // with the current one.
                if (self && self->processGeneration_ == generation) self->handleMessage(line);
            },
        .exited =
            [weak, generation](ChildProcessExit exit) {
                // The generation is passed on so processDidEnd can make the same check itself.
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
                .environment = launch.agent.environment,
                .workingDirectory = launch.agent.workingDirectory,
                .maximumLineLength = messageSizeLimit,
            },
            std::move(events));
    } catch (...) {
        // A spawn failure ends the start for every queued waiter.
        return failStart(std::current_exception());
    }

    // current yields the client only while this same preparation is still running, so a stop or a
    // newer attempt makes every later step return.
    auto current = [weak, generation]() -> std::shared_ptr<CodexAppServerClient> {
        auto self = weak.lock();
        return self && self->preparing_ && self->processGeneration_ == generation ? self : nullptr;
    };
    // The start succeeds only after initialize is answered, initialized is written and the
    // lockdown's check passes.
    request("initialize", codexMessages::initializeParams(),
            [current, launch, switchOffs, attempt](CodexResult<json> result) {
                auto self = current();
                if (!self) return;  // stopped meanwhile: its waiters were answered
                if (!result) return self->failStart(result.error());
                try {
                    self->writeJSON(codexMessages::notification("initialized", json::object()));
                } catch (...) {
                    return self->failStart(std::current_exception());
                }
                // Before any thread: what the agent loaded must give the model no tool.
                self->platform_.toolLockdown.checkStarted(
                    launch.agent, launch.lockedDown, self->agentRequests(),
                    [current, switchOffs, attempt](CodexResult<CodexStartedAgentCheck> check) {
                        auto self = current();
                        if (!self) return;
                        if (!check) return self->failStart(check.error());
                        auto checked = std::move(check).value();
                        // When the check names settings to switch off, this agent is not used; a
                        // new one is started with them added.
                        if (!checked.switchOffs.empty())
                            return self->startAgain(switchOffs, checked.switchOffs, attempt);
                        self->checkedAgent_ = std::move(checked.checked);
                        // initialized_ is set and preparing_ cleared before the waiters are
                        // answered, so a waiter calling start again gets success at once.
                        self->initialized_ = true;
                        self->preparing_ = false;
                        self->finishStart(CodexResult<CodexDone>::success({}));
                    });
            });
}

void CodexAppServerClient::startAgain(std::vector<CodexSwitchOff> switchOffs, const std::vector<CodexSwitchOff>& more,
                                      int attempt) {
    // Attempts count from 1, so at most configurationChangeAttempts agents are started before the
    // start fails.
    if (attempt >= configurationChangeAttempts) {
        logger_.error("What the Codex agent loaded still had tools on after " + std::to_string(attempt) + " starts");
        return failStart(std::make_exception_ptr(CodexAppServerError::configurationKeptChanging()));
    }
    std::string names;
    // names lists this round's switch-offs for the log. switchOffs only gains entries it does not
    // already hold, so repeats add no duplicates.
    for (auto& switchOff : more) {
        names += (names.empty() ? "" : ", ") + switchOff.table + "." + switchOff.name;
        if (std::find(switchOffs.begin(), switchOffs.end(), switchOff) == switchOffs.end())
            switchOffs.push_back(switchOff);
    }
    logger_.info("The Codex agent loaded what gives the model tools (" + names +
                 "); a fresh agent is started with them switched off");
    // endProcess leaves preparing_ set and the start waiters queued, so the next attempt answers
    // them; any pending requests fail here.
    endProcess();
    startAgent(std::move(switchOffs), attempt + 1);
}

CodexAgentRequest CodexAppServerClient::agentRequests() {
    std::weak_ptr<CodexAppServerClient> weak = weak_from_this();
    MainQueue& mainQueue = platform_.mainQueue;
    // Requests from the lockdown go through this client while it is alive. Once it is gone they
    // fail with processEnded on the main queue.
    return [weak, &mainQueue](std::string method, json params, CodexCompletion<json> completion) {
        if (auto self = weak.lock()) return self->request(std::move(method), std::move(params), std::move(completion));
        mainQueue.post([completion] { completion(CodexResult<json>::failure(CodexAppServerError::processEnded())); });
    };
}

void CodexAppServerClient::failStart(const std::exception_ptr& error) {
    // preparing_ is cleared first so that stop does not answer the waiters with processEnded; they
    // get this error instead.
    preparing_ = false;
    stop();
    finishStart(CodexResult<CodexDone>::failure(error));
}

void CodexAppServerClient::finishStart(const CodexResult<CodexDone>& outcome) {
    for (auto& waiter : std::exchange(startWaiters_, {})) deliverLater(std::move(waiter), outcome);
}

void CodexAppServerClient::stop() {
    // Only a start still in progress has its waiters answered here; endProcess then fails whatever
    // requests are pending.
    if (std::exchange(preparing_, false)) {
        finishStart(CodexResult<CodexDone>::failure(CodexAppServerError::processEnded()));
    }
    endProcess();
}

void CodexAppServerClient::endProcess() {
    if (process_) {
        process_->closeInput();
        process_->terminate();
        process_.reset();  // still reaped; reports nothing more
    }
    initialized_ = false;
    checkedAgent_.reset();
    failPending(std::make_exception_ptr(CodexAppServerError::processEnded()));
}

void CodexAppServerClient::checkUnchanged(std::optional<std::string> threadID, CodexCompletion<bool> completion) {
    // No checked agent means none was started or it has ended, so the caller gets processEnded.
    if (!checkedAgent_) {
        return deliverLater(std::move(completion), CodexResult<bool>::failure(CodexAppServerError::processEnded()));
    }
    platform_.toolLockdown.checkUnchanged(*checkedAgent_, std::move(threadID), agentRequests(), std::move(completion));
}

void CodexAppServerClient::restart(CodexCompletion<CodexDone> completion) {
    // A restart during a start in flight just joins that start. Otherwise the running agent is
    // stopped, which clears initialized_, so start launches a fresh one.
    if (startWaiters_.empty()) stop();
    start(std::move(completion));
}

void CodexAppServerClient::processDidEnd(std::uint64_t generation, ChildProcessExit exit) {
    // Exits from superseded processes are ignored, as is the exit of one already ended by
    // endProcess (process_ gone and not initialized).
    if (generation != processGeneration_) return;
    if (!process_ && !initialized_) return;
    // The user sees one line; the whole tail goes to the log, without what could sign
    // somebody in.
    logger_.error("The Codex agent ended unexpectedly (" + describeExit(exit) + "); its error output ends with:\n" +
                  redactedErrorTailForLog(exit.errorTail));
    std::optional<std::string> payload;
    // Only a valid UTF-8 tail supplies the user-facing line; otherwise processEnded carries no
    // payload.
    if (isValidUTF8(exit.errorTail)) payload = lastMeaningfulErrorLine(exit.errorTail);
    // During a start, the pending initialize request fails below, and its callback then ends the
    // start through failStart.
    process_.reset();
    initialized_ = false;
    checkedAgent_.reset();
    failPending(std::make_exception_ptr(CodexAppServerError::processEnded(std::move(payload))));
}

void CodexAppServerClient::receivedOverlongLine() {
    // What was cut away may have answered anything pending: the conversation cannot go on.
    logger_.error("Codex sent a message larger than " + std::to_string(messageSizeLimit / (1024 * 1024)) +
                  " MB; the agent is stopped");
    // Pending requests fail with this error before stop runs, so they do not get the plainer
    // processEnded from endProcess.
    failPending(std::make_exception_ptr(CodexAppServerError::invalidResponse("a message was far too large")));
    stop();
}

void CodexAppServerClient::failPending(const std::exception_ptr& error) {
    // Both maps are swapped out and each waiter's timer is cancelled before its completion is
    // posted. The remembered completed and discarded turns are forgotten too.
    for (auto& [id, pending] : std::exchange(pendingRequests_, {})) {
        pending.timeout.cancel();
        deliverLater(std::move(pending.completion), CodexResult<json>::failure(error));
    }
    for (auto& [id, turn] : std::exchange(turnContinuations_, {})) {
        turn.timeout.cancel();
        deliverLater(std::move(turn.completion), CodexResult<json>::failure(error));
    }
    completedTurns_.clear();
    discardedTurns_.clear();
}

// MARK: - Requests and turns

void CodexAppServerClient::writeJSON(const json& message) {
    // Throws processEnded when no process runs; the callers turn the throw into a failure.
    if (!process_) throw CodexAppServerError::processEnded();
    process_->writeLine(message.dump());
}

void CodexAppServerClient::request(std::string method, json params, CodexCompletion<json> completion) {
    if (!process_) {
        deliverLater(std::move(completion), CodexResult<json>::failure(CodexAppServerError::processEnded()));
        return;
    }
    // IDs keep increasing across processes; nothing shown here resets nextRequestID_.
    auto id = nextRequestID_++;
    std::weak_ptr<CodexAppServerClient> weak = weak_from_this();
    // The timer holds only a weak reference and the id. If the answer comes first, the entry is
    // gone and requestTimedOut does nothing.
    auto timeout = platform_.mainQueue.postAfter(requestTimeout, [weak, id, method] {
        if (auto self = weak.lock()) self->requestTimedOut(id, method);
    });
    // The entry exists before the write. A failed write removes it again and fails the completion
    // through the queue.
    pendingRequests_.emplace(id, PendingRequest{.completion = std::move(completion), .timeout = timeout});
    try {
        writeJSON(codexMessages::request(id, method, std::move(params)));
    } catch (...) {
        auto error = std::current_exception();
        auto pending = pendingRequests_.find(id);
        // If the entry is already gone, its completion was answered elsewhere, so nothing more is
        // delivered.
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
    // This runs from the main-queue timer, so the completion is called directly. An answer that
    // still arrives finds no entry and is dropped.
    completion(CodexResult<json>::failure(CodexAppServerError::timedOut("waiting for " + method)));
}

void CodexAppServerClient::handleMessage(const std::string& line) {
    // Nested too deeply to be walked safely: dropped like any line that is no message (a
    // request it answered times out).
    auto parsed = parseBoundedJson(line);
    // Anything that is not a JSON object is dropped.
    if (!parsed || !parsed->is_object()) return;
    const auto& message = *parsed;
    auto method = message.find("method");
    auto id = message.find("id");
    if (method != message.end()) {
        if (!method->is_string()) return;
        // A message with both a method and an id is a request from the agent and is refused. Of
        // the notifications, only turn/completed is handled.
        if (id != message.end()) return refuseRequest(*id, method->get<std::string>());
        if (*method == "turn/completed") handleTurnCompleted(message);
        return;
    }
    // Otherwise the message is a response. Only an integer id matching a pending request is used;
    // any other id is ignored.
    if (id != message.end() && id->is_number_integer()) {
        auto pending = pendingRequests_.find(id->get<std::int64_t>());
        if (pending != pendingRequests_.end()) {
            pending->second.timeout.cancel();
            auto completion = std::move(pending->second.completion);
            pendingRequests_.erase(pending);
            auto error = message.find("error");
            auto result = message.find("result");
            // An error object wins over a result. A response with neither as an object fails as an
            // empty response.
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
}

void CodexAppServerClient::refuseRequest(const json& id, const std::string& method) {
    // Nobody is there to approve or answer, and no turn may wait for it.
    logger_.info("Refused the Codex agent's request " + method);
    try {
        // A refusal that cannot be written is only logged.
        writeJSON(codexServerRequestRefusal(id, method));
    } catch (const std::exception& error) {
        logger_.error(std::string("Could not refuse the Codex agent's request: ") + error.what());
    }
}

void CodexAppServerClient::handleTurnCompleted(const json& message) {
    auto params = message.find("params");
    if (params == message.end() || !params->is_object()) return;
    auto turn = params->find("turn");
    if (turn == params->end() || !turn->is_object()) return;
    auto id = turn->find("id");
    if (id == turn->end() || !id->is_string()) return;
    auto turnID = id->get<std::string>();

    // A turn whose waiter already timed out is dropped, and take removes its mark.
    if (discardedTurns_.take(turnID)) return;

    auto status = turn->find("status");
    auto error = turn->find("error");
    auto outcome = TurnOutcome::success(*turn);
    // "failed" uses the agent's error message when it gives one, and "interrupted" uses a fixed
    // text. Any other or missing status is a success carrying the whole turn object.
    if (status != turn->end() && status->is_string() && *status == "failed") {
        outcome = TurnOutcome::failure(CodexAppServerError::turnFailed(error != turn->end() && error->is_object()
                                                                           ? codexMessages::errorMessage(*error)
                                                                           : std::string(failedTurnMessage)));
    } else if (status != turn->end() && status->is_string() && *status == "interrupted") {
        outcome = TurnOutcome::failure(CodexAppServerError::turnFailed(std::string(interruptedTurnMessage)));
    }

    auto waiting = turnContinuations_.find(turnID);
    // A completion that arrives before anyone waits is stored for waitForTurn to take.
    if (waiting == turnContinuations_.end()) {
        completedTurns_.remember(turnID, std::move(outcome));
        return;
    }
    waiting->second.timeout.cancel();
    auto completion = std::move(waiting->second.completion);
    turnContinuations_.erase(waiting);
    completion(std::move(outcome));
}

void CodexAppServerClient::waitForTurn(std::string turnID, std::string operation, CodexCompletion<json> completion) {
    // A turn completed earlier is answered at once, through the queue.
    if (auto completed = completedTurns_.take(turnID)) {
        deliverLater(std::move(completion), std::move(*completed));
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
    // The mark makes a late turn/completed be dropped instead of stored for a waiter that no
    // longer exists.
    discardedTurns_.remember(turnID, true);
    completion(CodexResult<json>::failure(CodexAppServerError::timedOut(operation)));
}

// MARK: - Messages

void CodexAppServerClient::accountType(bool refreshToken, CodexCompletion<std::optional<std::string>> completion) {
    request(
        "account/read", codexMessages::accountReadParams(refreshToken),
        [completion = std::move(completion)](CodexResult<json> result) {
            if (!result) {
                auto error = result.codexError();
                // Only a server error that codexMessages recognises as unauthorised becomes
                // success with no account type; every other failure is passed on.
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
                    // Anything but an https URL is refused; the throw lands in the catch below and
                    // fails the completion.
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
    // Both kinds of thread open in the summary workspace and differ only in base instructions and
    // service name.
    openThread(codexMessages::threadStartParams(platform_.summaryWorkspace(), baseInstructions, serviceName), 1,
               std::move(completion));
}

void CodexAppServerClient::openThread(json params, int attempt, CodexCompletion<std::string> completion) {
    using Thread = CodexResult<std::string>;
    std::weak_ptr<CodexAppServerClient> weak = weak_from_this();
    // The agent reads its configuration again for the thread.
    checkedRequest(
        "thread/start", params, [](const json& result) { return codexMessages::threadID(result); },
        [weak, params, attempt, completion](CodexResult<std::optional<json>> result) {
            // A failure ends the call, and a value means the configuration held, giving the thread
            // id. An empty value means the configuration changed.
            if (!result) return completion(Thread::failure(result.error()));
            if (result.value()) return completion(Thread::success(codexMessages::threadID(*result.value())));
            // Once more on an agent started and checked afresh, or the error that ends it.
            auto self = weak.lock();
            if (!self) return completion(Thread::failure(agentEnded()));
            // attempt counts from 1, so a thread is tried on at most configurationChangeAttempts
            // agents before the agent is stopped.
            if (attempt >= configurationChangeAttempts) {
                self->logger_.error("The Codex agent's configuration kept changing while a thread was opened");
                self->stop();
                return completion(Thread::failure(CodexAppServerError::configurationKeptChanging()));
            }
            self->logger_.info("The Codex agent's configuration changed; the agent is checked and started again");
            // restart runs the whole start again, lockdown check included, before the thread is
            // opened anew with the same params.
            self->restart([weak, params, attempt, completion](CodexResult<CodexDone> restarted) {
                auto self = weak.lock();
                if (!restarted || !self)
                    return completion(Thread::failure(restarted ? agentEnded() : restarted.error()));
                self->openThread(params, attempt + 1, completion);
            });
        });
}

void CodexAppServerClient::checkedRequest(std::string method, json params,
                                          std::function<std::string(const json&)> threadOf,
                                          CodexCompletion<std::optional<json>> completion) {
    using Checked = CodexResult<std::optional<json>>;
    std::weak_ptr<CodexAppServerClient> weak = weak_from_this();
    // The configuration is checked before the request and again after it, the second time for the
    // thread the result names. A change either time gives success with nullopt.
    checkUnchanged(std::nullopt, [weak, method, params, threadOf, completion](CodexResult<bool> before) {
        auto self = weak.lock();
        // If the client is gone even though the check succeeded, the caller gets agentEnded.
        if (!before || !self) return completion(Checked::failure(before ? agentEnded() : before.error()));
        if (!before.value()) return completion(Checked::success(std::nullopt));
        self->request(method, params, [weak, threadOf, completion](CodexResult<json> result) {
            auto self = weak.lock();
            if (!result || !self) return completion(Checked::failure(result ? agentEnded() : result.error()));
            std::string threadID;
            try {
                // threadOf may throw on a malformed result, and the throw becomes the failure.
                threadID = threadOf(result.value());
            } catch (...) {
                return completion(Checked::failure(std::current_exception()));
            }
            self->checkUnchanged(threadID, [result, completion](CodexResult<bool> after) {
                if (!after) return completion(Checked::failure(after.error()));
                completion(Checked::success(after.value() ? std::optional<json>(result.value()) : std::nullopt));
            });
        });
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

// The limit grows with the transcript as three times its size plus 4096; for example, 10000 gives
// 34096.
std::size_t CodexAppServerClient::cleanupAnswerLimit(std::size_t transcriptBytes) { return 3 * transcriptBytes + 4096; }

void CodexAppServerClient::runTurn(std::string threadID, std::string text, std::string key, std::size_t answerLimit,
                                   CodexCompletion<std::string> completion) {
    using Answer = CodexResult<std::string>;
    // turn/start already knows its thread, so the after-check uses threadID instead of reading one
    // from the result.
    std::weak_ptr<CodexAppServerClient> weak = weak_from_this();
    // A thread takes up what the agent loads anew (a managed configuration fetched again).
    checkedRequest(
        "turn/start", codexMessages::turnStartParams(threadID, text, key), [threadID](const json&) { return threadID; },
        [weak, threadID, key, answerLimit, completion](CodexResult<std::optional<json>> started) {
            auto self = weak.lock();
            if (!started || !self) return completion(Answer::failure(started ? agentEnded() : started.error()));
            // Unlike openThread, a change while a thread is open stops the agent rather than
            // restarting it, and the caller gets configurationChanged.
            if (!started.value()) {
                self->logger_.info("The Codex agent's configuration changed while a thread was open; it is stopped");
                self->stop();
                return completion(Answer::failure(CodexAppServerError::configurationChanged()));
            }
            std::string turnID;
            try {
                // turnID throws when the started result lacks one, and that throw becomes the
                // failure.
                turnID = codexMessages::turnID(*started.value());
            } catch (...) {
                return completion(Answer::failure(std::current_exception()));
            }
            self->awaitAnswer(threadID, turnID, key, answerLimit, completion);
        });
}

void CodexAppServerClient::awaitAnswer(const std::string& threadID, const std::string& turnID, const std::string& key,
                                       std::size_t answerLimit, CodexCompletion<std::string> completion) {
    using Answer = CodexResult<std::string>;
    std::weak_ptr<CodexAppServerClient> weak = weak_from_this();
    waitForTurn(turnID, codexMessages::turnOperation(key),
                [weak, threadID, turnID, key, answerLimit, completion](CodexResult<json> finished) {
                    if (!finished) {
                        auto error = finished.codexError();
                        auto self = weak.lock();
                        // On a time-out, with the client still alive, the turn is interrupted
                        // first; the time-out error is reported once the interrupt is answered or
                        // fails.
                        if (error && error->kind() == CodexAppServerError::Kind::timedOut && self) {
                            // Ask the agent to stop the turn; whatever it answers, the time-out is reported.
                            auto timedOut = finished.error();
                            self->request(
                                "turn/interrupt", codexMessages::turnInterruptParams(threadID, turnID),
                                [completion, timedOut](CodexResult<json>) { completion(Answer::failure(timedOut)); });
                            return;
                        }
                        return completion(Answer::failure(finished.error()));
                    }
                    try {
                        // turnAnswer reads the answer under key, bounded by answerLimit, and any
                        // throw from it becomes the failure.
                        completion(Answer::success(codexMessages::turnAnswer(finished.value(), key, answerLimit)));
                    } catch (...) {
                        completion(Answer::failure(std::current_exception()));
                    }
                });
}

}  // namespace tandrel
