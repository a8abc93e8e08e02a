#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "Assistant/CodexAppServerError.h"
#include "Assistant/CodexToolLockdown.h"

namespace tandrel::testing {

// The lockdown without an agent's children, asking the running agent nothing. Answers
// inside each call:
// - prepare with `arguments`, or unsafeAgent when `unsafe` is set, or not at all while
//   `holding` (the test then calls answer());
// - checkStarted with the next of `switchOffsFound` (none left: nothing to switch
//   off), or `startFailure`;
// - checkUnchanged with the next of `unchangedAnswers` (none left: unchanged).
// Records what it was asked.
class FakeCodexToolLockdown final : public CodexToolLockdown {
public:
    static constexpr const char* catalogue = "/run/tandrel-tests/catalogue.json";

    void prepare(const CodexAgentLaunch& launch, CodexCompletion<CodexLockedDownLaunch> completion) override {
        launches.push_back(launch);
        pending = std::move(completion);
        if (!holding) answer();
    }

    // Answers the request held last.
    void answer() {
        if (!pending) return;
        auto completion = std::exchange(pending, {});
        if (unsafe) return completion(CodexResult<CodexLockedDownLaunch>::failure(CodexAppServerError::unsafeAgent()));
        completion(CodexResult<CodexLockedDownLaunch>::success(
            CodexLockedDownLaunch{.arguments = arguments, .catalogue = catalogue, .configuration = {}}));
    }

    void checkStarted(const CodexAgentLaunch& launch, const CodexLockedDownLaunch&, CodexAgentRequest,
                      CodexCompletion<CodexStartedAgentCheck> completion) override {
        startedChecks.push_back(launch);
        if (startFailure) return completion(CodexResult<CodexStartedAgentCheck>::failure(startFailure));
        CodexStartedAgentCheck check{
            .switchOffs = {},
            .checked = {.layers = "checked", .workingDirectory = {}, .catalogue = catalogue, .configuration = {}}};
        if (!switchOffsFound.empty()) {
            check.switchOffs = std::move(switchOffsFound.front());
            switchOffsFound.pop_front();
        }
        completion(CodexResult<CodexStartedAgentCheck>::success(std::move(check)));
    }

    void checkUnchanged(const CodexCheckedAgent&, std::optional<std::string> threadID, CodexAgentRequest,
                        CodexCompletion<bool> completion) override {
        unchangedChecks.push_back(std::move(threadID));
        bool unchanged = true;
        if (!unchangedAnswers.empty()) {
            unchanged = unchangedAnswers.front();
            unchangedAnswers.pop_front();
        }
        completion(CodexResult<bool>::success(unchanged));
    }

    std::vector<std::string> arguments{"-c", "model_catalog_json=\"/run/tandrel-tests/catalogue.json\""};
    bool unsafe = false;
    bool holding = false;
    std::deque<std::vector<CodexSwitchOff>> switchOffsFound;
    std::exception_ptr startFailure;
    std::deque<bool> unchangedAnswers;

    std::vector<CodexAgentLaunch> launches;
    std::vector<CodexAgentLaunch> startedChecks;
    std::vector<std::optional<std::string>> unchangedChecks;  // the thread asked about, if any
    CodexCompletion<CodexLockedDownLaunch> pending;
};

}  // namespace tandrel::testing
