/*
 * Keeps a running Markdown summary of the live transcript by talking to one summary agent. prepare
 * and connectChatGPT bring the agent up through readyClient and check or poll the account until it
 * is signed in. Transcript changes then flow through scheduleUpdate (a debounce timer, or an
 * immediate post when forced) to performUpdate, sendUpdate and finishUpdate. Only one update is in
 * flight at a time. Each update carries an ID and the current generation: rewrites, reset and
 * shutdown bump the generation, so results that arrive later are dropped by isCurrent. Everything
 * runs on the main queue, and lifetime_ guards the callbacks.
 */
#include "Live/LiveSummaryCoordinator.h"

#include "Assistant/CodexAppServerError.h"
#include "Assistant/CodexErrorOutput.h"
#include "Live/TranscriptEdits.h"
#include "Text/CharacterSequence.h"
#include "Text/CharacterText.h"
#include "Transcription/TranscriptText.h"

namespace tandrel {

namespace {

// The only states in which new transcript text leads to scheduling an update.
bool isReadyOrUpdating(const LiveSummaryState& state) {
    return state.is(LiveSummaryState::Kind::ready) || state.is(LiveSummaryState::Kind::updating);
}

// A Codex client error means the agent cannot be used; anything else is a failure.
template <class T>
LiveSummaryState preparationFailure(const CodexResult<T>& result) {
    if (result.codexError()) return LiveSummaryState::unavailable(result.errorDescription());
    return LiveSummaryState::failed(result.errorDescription());
}

// A fresh handle: storing it in a task field after cancelling the old one makes the older
// callbacks see isCancelled and return.
ScheduledWork newTask() { return ScheduledWork::make(); }

}  // namespace

LiveSummaryCoordinator::LiveSummaryCoordinator(LiveTranscriptModel& model, Services services)
    : model_(model), services_(std::move(services)) {}

// lifetime_ ends first, so guarded callbacks that are already queued do nothing; then the timers
// are cancelled and the agent stopped.
LiveSummaryCoordinator::~LiveSummaryCoordinator() {
    lifetime_.end();
    setupTask_.cancel();
    loginPollingTask_.cancel();
    loginPollTimer_.cancel();
    if (scheduledUpdate_) scheduledUpdate_->cancel();
    if (agent_) agent_->stop();
}

void LiveSummaryCoordinator::readyClient(std::function<void(AgentResult)> completion) {
    // An agent that exists but is neither initialised nor still starting has ended, so it is
    // dropped. Its thread ID and thread character count belonged to that process and are cleared
    // with it.
    if (agent_ && !agent_->isInitialized() && !agentStarting_) {
        // The agent ended (or never started): a new process, and a new thread in it.
        logger_.info("Starting a new Codex agent for the summary");
        agent_->stop();
        agent_.reset();
        threadID_.reset();
        transcriptCharactersInCurrentThread_ = 0;
    }
    if (!agent_) {
        try {
            agent_ = services_.makeAgent();
        } catch (...) {
            auto error = std::current_exception();
            // A factory that throws is still answered asynchronously, through the main queue, like
            // every other path.
            services_.mainQueue.post([completion, error] { completion(AgentResult::failure(error)); });
            return;
        }
        // Marks the handshake as in flight, so a second caller meanwhile does not mistake the
        // not-yet-initialised agent for a dead one.
        agentStarting_ = true;
    }
    // Every caller waits for the handshake: a start in flight is joined, a finished
    // one answers at once.
    auto agent = agent_;
    auto alive = lifetime_.watch();
    agent->start([this, alive, agent, completion](CodexResult<CodexDone> result) {
        // The flag is cleared only if this agent is still the current one, so a replaced agent's
        // late handshake cannot clear the flag of its successor.
        if (alive.ownerAlive() && agent_ == agent) agentStarting_ = false;
        if (!result) {
            completion(AgentResult::failure(result.error()));
            return;
        }
        completion(AgentResult::success(agent));
    });
}

void LiveSummaryCoordinator::prepare() {
    // Cancelling setupTask_ silences any earlier prepare or connect that is still waiting on the
    // agent.
    setupTask_.cancel();
    model_.summaryState = LiveSummaryState::checking();
    auto task = newTask();
    setupTask_ = task;
    readyClient(lifetime_.guard([this, task](AgentResult ready) {
        if (task.isCancelled()) return;
        if (!ready) {
            showFailure(preparationFailure(ready));
            return;
        }
        ready.value()->accountType(false,
                                   lifetime_.guard([this, task](CodexResult<std::optional<std::string>> account) {
                                       if (task.isCancelled()) return;
                                       if (!account) {
                                           showFailure(preparationFailure(account));
                                           return;
                                       }
                                       // Only the account type "chatgpt" counts as signed in; any
                                       // other value, or none, shows the signed-out state.
                                       if (account.value() == "chatgpt") {
                                           signedIn();
                                       } else {
                                           model_.summaryState = LiveSummaryState::signedOut();
                                       }
                                   }));
    }));
}

void LiveSummaryCoordinator::signedIn() {
    model_.summaryState = LiveSummaryState::ready();
    // Loads the committed text as the latest transcript. The unforced schedule then starts only if
    // there is at least one new character or the context changed.
    setLatestTranscript(model_.committedText.get());
    scheduleUpdate(false);
}

void LiveSummaryCoordinator::connectChatGPT() {
    setupTask_.cancel();
    auto task = newTask();
    setupTask_ = task;
    readyClient(lifetime_.guard([this, task](AgentResult ready) {
        if (task.isCancelled()) return;
        if (!ready) {
            // Unlike prepare, failures here show as failed rather than unavailable.
            showFailure(LiveSummaryState::failed(ready.errorDescription()));
            return;
        }
        auto agent = ready.value();
        agent->beginChatGPTLogin(lifetime_.guard([this, task, agent](CodexResult<std::string> url) {
            if (task.isCancelled()) return;
            if (!url) {
                showFailure(LiveSummaryState::failed(url.errorDescription()));
                return;
            }
            model_.summaryState = LiveSummaryState::signingIn();
            // A browser that cannot open the page is only logged; polling still runs, so a sign-in
            // finished by other means is still noticed.
            if (!services_.browser.openInBrowser(url.value())) {
                logger_.error("Could not open the ChatGPT sign-in page in the browser");
            }
            loginPollingTask_.cancel();
            loginPollTimer_.cancel();
            loginPollingTask_ = newTask();
            pollForLogin(agent, loginPollingTask_, 1);
        }));
    }));
}

// Attempts start at 1, and each one waits loginPollInterval before checking. With 2 s and 60
// attempts, failure is shown after roughly 120 s plus the agent's response times.
void LiveSummaryCoordinator::pollForLogin(std::shared_ptr<SummaryAgent> agent, ScheduledWork task, int attempt) {
    if (task.isCancelled()) return;
    loginPollTimer_ = services_.mainQueue.postAfter(loginPollInterval(), lifetime_, [this, agent, task, attempt] {
        if (task.isCancelled()) return;
        agent->accountType(
            true, lifetime_.guard([this, agent, task, attempt](CodexResult<std::optional<std::string>> account) {
                if (task.isCancelled()) return;
                // An error counts as not signed in yet.
                if (account && account.value() == "chatgpt") {
                    signedIn();
                    return;
                }
                if (attempt >= loginPollAttempts) {
                    showFailure(LiveSummaryState::failed(signInDidNotFinishMessage));
                    return;
                }
                pollForLogin(agent, task, attempt + 1);
            }));
    });
}

void LiveSummaryCoordinator::transcriptDidChange(const std::string& text, bool force) {
    setLatestTranscript(text);
    if (!model_.isSummaryVisible.get()) return;
    // If the text extends what was summarised, it goes straight to scheduling. Example: summarised
    // "abc def", new "abc" is only shorter and is ignored unless forced. New "abd x" is a rewrite
    // and is reconciled. A forced shortening is reconciled too.
    if (!hasCharacterPrefix(text, summarizedText_)) {
        // Only shorter (the user deleted the end): nothing to summarise unless forced.
        if (hasCharacterPrefix(summarizedText_, text) && !force) return;
        reconcileTranscriptRewrite(text);
    }
    if (isReadyOrUpdating(model_.summaryState.get())) scheduleUpdate(force);
}

void LiveSummaryCoordinator::scheduleUpdate(bool force) {
    // While an update runs, only the force request is remembered; finishUpdate uses it to schedule
    // the next update.
    if (activeUpdateID_) {
        forcePendingUpdate_ = forcePendingUpdate_ || force;
        return;
    }
    // newCharacterCount can be negative; with nothing added and the context unchanged, not even a
    // forced request schedules anything.
    if (newCharacterCount() < 1 && !contextChanged()) return;
    if (scheduledUpdate_) {
        // An unforced change does not restart a running timer, so the debounce counts from the
        // first change, not the last.
        if (!force) return;  // the pending timer stays
        scheduledUpdate_->cancel();
    }
    if (force) {
        auto task = newTask();
        scheduledUpdate_ = task;
        // The immediate post is also tracked as a task, so a later reset or shutdown can cancel
        // it.
        services_.mainQueue.post(lifetime_, [this, task] {
            if (!task.isCancelled()) runScheduledUpdate(true);
        });
    } else {
        scheduledUpdate_ =
            services_.mainQueue.postAfter(debounceDelay(), lifetime_, [this] { runScheduledUpdate(false); });
    }
}

void LiveSummaryCoordinator::runScheduledUpdate(bool force) {
    scheduledUpdate_.reset();
    // When the timer fires with too little new text, it waits again. Example: 50 new characters
    // after 30 s is below 80, so another 30 s follows, unless no new characters remain.
    if (force || contextChanged() || newCharacterCount() >= minimumNewCharacters) {
        performUpdate();
    } else {
        scheduleUpdate(false);
    }
}

void LiveSummaryCoordinator::performUpdate() {
    if (activeUpdateID_ || !model_.isSummaryVisible.get()) return;
    // A snapshot: finishUpdate records exactly this text as summarised, so text that arrives
    // during the request still counts as new.
    std::string latest = latestTranscript_;
    // The transcript was rewritten after the update was scheduled, so it is reconciled and a
    // forced update follows at once.
    if (!hasCharacterPrefix(latest, summarizedText_)) {
        reconcileTranscriptRewrite(latest);
        scheduleUpdate(true);
        return;
    }
    // Example: summarised "Hello", latest "Hello world " gives the delta "world".
    std::string delta = trimmingWhitespace(droppingCharacters(latest, summarizedText_));
    std::string context = model_.summaryContext.get();
    if (delta.empty() && context == summarizedContext_) return;

    std::uint64_t updateID = nextUpdateID_++;
    std::uint64_t generation = updateGeneration_;
    activeUpdateID_ = updateID;
    // Shown as updating from here, even while the agent is still starting.
    model_.summaryState = LiveSummaryState::updating();
    readyClient(lifetime_.guard([this, updateID, generation, latest, delta, context](AgentResult ready) {
        // updateFailed itself ignores a failure whose update has gone stale.
        if (!ready) {
            updateFailed(updateID, generation, ready.errorDescription());
            return;
        }
        if (!isCurrent(updateID, generation)) return;
        sendUpdate(ready.value(), updateID, generation, latest, delta, context);
    }));
}

void LiveSummaryCoordinator::sendUpdate(std::shared_ptr<SummaryAgent> agent, std::uint64_t updateID,
                                        std::uint64_t generation, std::string latest, std::string delta,
                                        std::string context) {
    auto finish =
        lifetime_.guard([this, updateID, generation, latest, delta, context](CodexResult<std::string> result) {
            finishUpdate(updateID, generation, latest, delta, context, result);
        });
    std::size_t deltaCount = characterCount(delta);
    // A thread is rotated only if it already holds text. Example: 23,950 characters plus a
    // 100-character delta is 24,050, above 24,000, so a new thread starts. A fresh thread never
    // rotates, however large its first delta is.
    bool rotate = transcriptCharactersInCurrentThread_ >= 1 &&
                  transcriptCharactersInCurrentThread_ + deltaCount > threadCharacterLimit;
    if (threadID_ && !rotate) {
        // The existing thread already holds the summary, so none is sent.
        agent->updateSummary(*threadID_, delta, context, std::nullopt, finish);
        return;
    }
    agent->startSummaryThread(
        lifetime_.guard([this, agent, updateID, generation, delta, context, finish](CodexResult<std::string> thread) {
            if (!thread) {
                updateFailed(updateID, generation, thread.errorDescription());
                return;
            }
            // Checked after the thread exists, so a stale update never installs its thread ID.
            if (!isCurrent(updateID, generation)) return;
            threadID_ = thread.value();
            transcriptCharactersInCurrentThread_ = 0;
            // The new thread is handed the current summary (possibly empty).
            agent->updateSummary(thread.value(), delta, context, model_.summaryMarkdown.get(), finish);
        }));
}

void LiveSummaryCoordinator::finishUpdate(std::uint64_t updateID, std::uint64_t generation, const std::string& latest,
                                          const std::string& delta, const std::string& context,
                                          const CodexResult<std::string>& result) {
    if (!result) {
        auto error = result.codexError();
        if (error && error->kind() == CodexAppServerError::Kind::configurationChanged &&
            isCurrent(updateID, generation) && !retriedAfterConfigurationChange_) {
            // The client stopped the agent whose thread took up a changed configuration:
            // once more, on a fresh agent checked anew and a new thread given the summary.
            logger_.info("Summary: the agent's configuration changed; the update runs again on a fresh agent");
            retriedAfterConfigurationChange_ = true;
            activeUpdateID_.reset();
            threadID_.reset();
            performUpdate();
            return;
        }
        retriedAfterConfigurationChange_ = false;
        updateFailed(updateID, generation, result.errorDescription());
        return;
    }
    // Success ends the single allowed retry, so a later configuration change may be retried again.
    retriedAfterConfigurationChange_ = false;
    // A stale success is discarded; its summary is never shown.
    if (!isCurrent(updateID, generation)) return;
    model_.summaryMarkdown = result.value();
    setSummarizedText(latest);
    summarizedContext_ = context;
    transcriptCharactersInCurrentThread_ += characterCount(delta);
    model_.summaryState = LiveSummaryState::ready();
    activeUpdateID_.reset();
    // Stops when the transcript and context are unchanged since the snapshot. A context changed
    // during the request forces the next update.
    if (canonicallyEqual(latestTranscript_, summarizedText_) && !contextChanged()) return;
    bool force = forcePendingUpdate_ || contextChanged();
    forcePendingUpdate_ = false;
    scheduleUpdate(force);
}

void LiveSummaryCoordinator::updateFailed(std::uint64_t updateID, std::uint64_t generation,
                                          const std::string& description) {
    // A stale update (rewrite, reset, shutdown meanwhile) fails silently: stopping the
    // agent fails whatever was pending.
    if (!isCurrent(updateID, generation)) return;
    // Leaves a failed state, which stops further scheduling until refresh sets the state back to
    // ready.
    activeUpdateID_.reset();
    forcePendingUpdate_ = false;
    showFailure(LiveSummaryState::failed("Summary update failed: " + description));
}

void LiveSummaryCoordinator::showFailure(LiveSummaryState state) {
    // The messages carry no transcript; a URL's query could carry a sign-in code.
    logger_.error("Summary: " + redactedForLog(state.message));
    model_.summaryState = std::move(state);
}

bool LiveSummaryCoordinator::isCurrent(std::uint64_t updateID, std::uint64_t generation) const {
    // An ID that has been reset to none never matches, so every update in flight becomes stale at
    // once.
    return activeUpdateID_ == updateID && updateGeneration_ == generation;
}

void LiveSummaryCoordinator::reconcileTranscriptRewrite(const std::string& newTranscript) {
    // The generation bump makes any update in flight stale. Its updating state reverts to ready so
    // that nothing appears to be running.
    ++updateGeneration_;
    activeUpdateID_.reset();
    forcePendingUpdate_ = false;
    if (model_.summaryState.get().is(LiveSummaryState::Kind::updating)) model_.summaryState = LiveSummaryState::ready();
    setSummarizedText(reconciliationPrefix(summarizedText_, newTranscript));
    // Dropping the thread means the next update starts a new thread, handed the current summary.
    threadID_.reset();
    transcriptCharactersInCurrentThread_ = 0;
}

void LiveSummaryCoordinator::contextDidChange() {
    if (!model_.isSummaryVisible.get() || !isReadyOrUpdating(model_.summaryState.get())) return;
    // With no transcript and no summary there is nothing the context could change.
    if (model_.committedText.get().empty() && model_.summaryMarkdown.get().empty()) return;
    scheduleUpdate(true);
}

void LiveSummaryCoordinator::refresh() {
    setLatestTranscript(model_.committedText.get());
    if (trimmingWhitespace(latestTranscript_).empty()) return;
    const auto& state = model_.summaryState.get();
    // Only failed and ready react; in states such as signedOut or checking, "Update now" does
    // nothing.
    if (state.is(LiveSummaryState::Kind::failed)) {
        model_.summaryState = LiveSummaryState::ready();
        scheduleUpdate(true);
    } else if (state.is(LiveSummaryState::Kind::ready)) {
        scheduleUpdate(true);
    }
}

void LiveSummaryCoordinator::reset() {
    if (scheduledUpdate_) scheduledUpdate_->cancel();
    scheduledUpdate_.reset();
    // Makes every pending result stale before all the summarised state is forgotten.
    ++updateGeneration_;
    activeUpdateID_.reset();
    forcePendingUpdate_ = false;
    setSummarizedText("");
    summarizedContext_.clear();
    setLatestTranscript("");
    threadID_.reset();
    transcriptCharactersInCurrentThread_ = 0;
    model_.summaryMarkdown = "";
    if (!model_.isSummaryVisible.get()) {
        model_.summaryState = LiveSummaryState::idle();
        return;
    }
    model_.summaryState = agent_ ? LiveSummaryState::ready() : LiveSummaryState::checking();
    prepare();
}

void LiveSummaryCoordinator::shutdownClient() {
    setupTask_.cancel();
    loginPollingTask_.cancel();
    loginPollTimer_.cancel();
    if (scheduledUpdate_) scheduledUpdate_->cancel();
    scheduledUpdate_.reset();
    // agent_ is emptied before stop, so nothing reached through stop still sees the old agent as
    // current.
    if (auto agent = std::exchange(agent_, nullptr)) agent->stop();
    // Cleared so the next readyClient creates a new agent instead of waiting for a start that will
    // never finish.
    agentStarting_ = false;
    threadID_.reset();
    transcriptCharactersInCurrentThread_ = 0;
    ++updateGeneration_;
    activeUpdateID_.reset();
    forcePendingUpdate_ = false;
}

void LiveSummaryCoordinator::setSummarizedText(std::string text) {
    // The counts are cached so newCharacterCount does not have to recount either string on every
    // change.
    summarizedCount_ = characterCount(text);
    summarizedText_ = std::move(text);
}

void LiveSummaryCoordinator::setLatestTranscript(std::string text) {
    if (text == latestTranscript_) return;
    latestCount_ = characterCount(text);
    latestTranscript_ = std::move(text);
}

std::ptrdiff_t LiveSummaryCoordinator::newCharacterCount() const {
    // Signed on purpose: with 90 latest and 100 summarised it gives -10, which is below 1, so
    // nothing is scheduled.
    return static_cast<std::ptrdiff_t>(latestCount_) - static_cast<std::ptrdiff_t>(summarizedCount_);
}

bool LiveSummaryCoordinator::contextChanged() const { return model_.summaryContext.get() != summarizedContext_; }

}  // namespace tandrel
