#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Assistant/CodexAppServerError.h"
#include "Assistant/CodexToolLockdown.h"

namespace tandrel::testing {

// The lockdown without an agent: answers inside the call with `arguments` and the
// launch's configuration, or with unsafeAgent when `unsafe` is set, or not at all
// while `holding` (the test then calls answer()). Records what it was asked.
class FakeCodexToolLockdown final : public CodexToolLockdown {
public:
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
            CodexLockedDownLaunch{.arguments = arguments, .configuration = launches.back().configuration}));
    }

    std::vector<std::string> arguments{"-c", "model_catalog_json=\"/run/tandrel-tests/catalogue.json\""};
    bool unsafe = false;
    bool holding = false;
    std::vector<CodexAgentLaunch> launches;
    CodexCompletion<CodexLockedDownLaunch> pending;
};

}  // namespace tandrel::testing
