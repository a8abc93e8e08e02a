#pragma once

#include "Assistant/CodexAgentLaunch.h"
#include "Assistant/CodexResult.h"

namespace tandrel {

// Makes sure an agent offers the model no tool at all before it is started: words
// spoken in system audio reach the model, so its answers must never make anything run
// or be read on this machine. Main thread only.
class CodexToolLockdown {
public:
    virtual ~CodexToolLockdown() = default;
    // Checks `launch` as it will run (its executable, environment, overrides and
    // working folder): completes with the arguments to add so that the agent offers no
    // tool and the configuration the check read, or fails with
    // CodexAppServerError::unsafeAgent when that cannot be made sure. Every call
    // checks afresh; the completion comes after the call has returned.
    virtual void prepare(const CodexAgentLaunch& launch, CodexCompletion<CodexLockedDownLaunch> completion) = 0;
};

}  // namespace tandrel
