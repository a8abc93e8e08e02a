#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Live/SummaryAgent.h"
#include "Runtime/MainQueue.h"

namespace tandrel::testing {

// A summary agent without a process. Answers are posted to the main queue, as the
// real client's are; starts and turns can be held and answered by the test. The
// agent ends (stop() or die()) as the real one does: whatever is pending fails with
// processEnded.
class FakeSummaryAgent final : public SummaryAgent {
public:
    struct Turn {
        std::string threadID;
        std::string delta;
        std::string context;
        std::optional<std::string> existingSummary;
    };

    explicit FakeSummaryAgent(MainQueue& queue) : queue_(queue) {}

    // What it answers.
    bool holdStart = false;
    std::exception_ptr startFailure;
    std::optional<std::string> account = "chatgpt";
    std::exception_ptr accountFailure;
    std::string loginURL = "https://auth.example.com/oauth/authorize?state=1";
    std::exception_ptr threadFailure;
    bool holdTurns = false;
    std::string markdown = "# Summary";

    // What it was asked.
    int starts = 0;
    int accountReads = 0;
    int threadsStarted = 0;
    bool stopped = false;
    std::vector<Turn> turns;

    void start(CodexCompletion<CodexDone> completion) override {
        ++starts;
        if (initialized_) return post(completion, CodexResult<CodexDone>::success({}));
        heldStarts_.push_back(std::move(completion));
        if (heldStarts_.size() == 1 && !holdStart) finishStart();
    }
    // Answers the held start (success unless startFailure is set).
    void finishStart() {
        auto waiters = std::exchange(heldStarts_, {});
        if (startFailure) {
            for (auto& waiter : waiters) post(waiter, CodexResult<CodexDone>::failure(startFailure));
            return;
        }
        initialized_ = true;
        for (auto& waiter : waiters) post(waiter, CodexResult<CodexDone>::success({}));
    }
    void stop() override {
        stopped = true;
        die();
    }
    // The process ends by itself.
    void die() {
        initialized_ = false;
        auto ended = std::make_exception_ptr(CodexAppServerError::processEnded());
        for (auto& waiter : std::exchange(heldStarts_, {})) post(waiter, CodexResult<CodexDone>::failure(ended));
        for (auto& turn : std::exchange(heldTurns_, {})) post(turn, CodexResult<std::string>::failure(ended));
    }
    // Stops as the client does when a thread took up a changed configuration: its held
    // turns fail with `error`.
    void stopWith(std::exception_ptr error) {
        initialized_ = false;
        for (auto& turn : std::exchange(heldTurns_, {})) post(turn, CodexResult<std::string>::failure(error));
    }
    bool isInitialized() const override { return initialized_; }

    void accountType(bool, CodexCompletion<std::optional<std::string>> completion) override {
        ++accountReads;
        if (accountFailure) return post(completion, CodexResult<std::optional<std::string>>::failure(accountFailure));
        post(completion, CodexResult<std::optional<std::string>>::success(account));
    }
    void beginChatGPTLogin(CodexCompletion<std::string> completion) override {
        post(completion, CodexResult<std::string>::success(loginURL));
    }
    void startSummaryThread(CodexCompletion<std::string> completion) override {
        if (threadFailure) return post(completion, CodexResult<std::string>::failure(threadFailure));
        post(completion, CodexResult<std::string>::success("thread-" + std::to_string(++threadsStarted)));
    }
    void updateSummary(std::string threadID, std::string delta, std::string context,
                       std::optional<std::string> existingSummary, CodexCompletion<std::string> completion) override {
        turns.push_back({std::move(threadID), std::move(delta), std::move(context), std::move(existingSummary)});
        if (holdTurns) {
            heldTurns_.push_back(std::move(completion));
            return;
        }
        post(completion, CodexResult<std::string>::success(markdown));
    }

    std::size_t heldTurnCount() const { return heldTurns_.size(); }
    // Answers the oldest held turn.
    void completeTurn(std::string answer) {
        auto turn = heldTurns_.front();
        heldTurns_.pop_front();
        post(turn, CodexResult<std::string>::success(std::move(answer)));
    }
    void failTurn(std::exception_ptr error) {
        auto turn = heldTurns_.front();
        heldTurns_.pop_front();
        post(turn, CodexResult<std::string>::failure(std::move(error)));
    }

private:
    template <class T>
    void post(CodexCompletion<T> completion, CodexResult<T> result) {
        queue_.post([completion = std::move(completion), result = std::move(result)] { completion(result); });
    }

    MainQueue& queue_;
    bool initialized_ = false;
    std::vector<CodexCompletion<CodexDone>> heldStarts_;
    std::deque<CodexCompletion<std::string>> heldTurns_;
};

// Makes fake agents and keeps them for the test; `configure` prepares each new one.
class FakeSummaryAgents {
public:
    explicit FakeSummaryAgents(MainQueue& queue) : queue_(queue) {}

    bool executableFound = true;
    std::function<void(FakeSummaryAgent&)> configure;
    std::vector<std::shared_ptr<FakeSummaryAgent>> made;

    FakeSummaryAgent& last() { return *made.back(); }

    SummaryAgentFactory factory() {
        return [this]() -> std::shared_ptr<SummaryAgent> {
            if (!executableFound) throw CodexAppServerError::executableNotFound();
            auto agent = std::make_shared<FakeSummaryAgent>(queue_);
            if (configure) configure(*agent);
            made.push_back(agent);
            return agent;
        };
    }

private:
    MainQueue& queue_;
};

}  // namespace tandrel::testing
