#pragma once

#include <optional>
#include <string>

#include "Runtime/Error.h"

namespace tandrel {

// The Codex client's failures; what() is the English description callers show.
class CodexAppServerError : public Error {
public:
    enum class Kind {
        processEnded,
        invalidResponse,
        server,
        turnFailed,
        timedOut,
        executableNotFound,
        unsafeAgent,
        forbiddenByRequirements,
        configurationKeptChanging,
        configurationChanged,
    };

    // `errorTail`: the trimmed end of the agent's error output, when there is one.
    static CodexAppServerError processEnded(std::optional<std::string> errorTail = std::nullopt);
    static CodexAppServerError invalidResponse(std::string detail);
    static CodexAppServerError server(std::string message);
    static CodexAppServerError turnFailed(std::string message);
    // `operation` completes "Codex timed out while …", e.g. "waiting for thread/start".
    static CodexAppServerError timedOut(std::string operation);
    static CodexAppServerError executableNotFound();
    // The installed agent cannot be made to offer the model no tool: no turn may run.
    static CodexAppServerError unsafeAgent();
    // Requirements the agent must obey (a ChatGPT workspace's, an administrator's) keep
    // on what the program must switch off.
    static CodexAppServerError forbiddenByRequirements();
    // The agent's configuration changed again each time it was checked.
    static CodexAppServerError configurationKeptChanging();
    // The configuration changed while a thread was in use: its turn is not run.
    static CodexAppServerError configurationChanged();

    Kind kind() const { return kind_; }
    // The case's value: the error tail, the detail, the message or the operation.
    const std::optional<std::string>& payload() const { return payload_; }

private:
    CodexAppServerError(Kind kind, std::optional<std::string> payload, const std::string& description);

    Kind kind_;
    std::optional<std::string> payload_;
};

}  // namespace tandrel
