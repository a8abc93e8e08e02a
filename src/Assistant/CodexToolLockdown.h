#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Assistant/CodexResult.h"

namespace tandrel {

// Makes sure an agent offers the model no tool at all before it is started: words
// spoken in system audio reach the model, so its answers must never make anything run
// or be read on this machine. Main thread only.
class CodexToolLockdown {
public:
    virtual ~CodexToolLockdown() = default;
    // `executable` started with `environment` and the program's -c `overrides`:
    // completes with the arguments to add to them so that the agent offers no tool, or
    // fails with CodexAppServerError::unsafeAgent when that cannot be made sure. May
    // complete inside the call when the answer is already known.
    virtual void prepare(const std::filesystem::path& executable, const std::map<std::string, std::string>& environment,
                         const std::vector<std::string>& overrides,
                         CodexCompletion<std::vector<std::string>> completion) = 0;
};

}  // namespace tandrel
