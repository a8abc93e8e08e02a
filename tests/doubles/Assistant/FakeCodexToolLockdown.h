#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Assistant/CodexAppServerError.h"
#include "Assistant/CodexToolLockdown.h"

namespace tandrel::testing {

// The lockdown without an agent: answers inside the call with `arguments`, or with
// unsafeAgent when `unsafe` is set, or not at all while `holding` (the test then
// calls answer()). Records what it was asked.
class FakeCodexToolLockdown final : public CodexToolLockdown {
public:
    void prepare(const std::filesystem::path& executable, const std::map<std::string, std::string>&,
                 const std::vector<std::string>& overrides,
                 CodexCompletion<std::vector<std::string>> completion) override {
        executables.push_back(executable);
        lastOverrides = overrides;
        pending = std::move(completion);
        if (!holding) answer();
    }

    // Answers the request held last.
    void answer() {
        if (!pending) return;
        auto completion = std::exchange(pending, {});
        if (unsafe)
            return completion(CodexResult<std::vector<std::string>>::failure(CodexAppServerError::unsafeAgent()));
        completion(CodexResult<std::vector<std::string>>::success(arguments));
    }

    std::vector<std::string> arguments{"-c", "model_catalog_json=\"/run/tandrel-tests/catalogue.json\""};
    bool unsafe = false;
    bool holding = false;
    std::vector<std::filesystem::path> executables;
    std::vector<std::string> lastOverrides;
    CodexCompletion<std::vector<std::string>> pending;
};

}  // namespace tandrel::testing
