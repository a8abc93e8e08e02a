#pragma once

#include <optional>
#include <string>

#include "Runtime/Error.h"

namespace tandrel {

// The Codex client's failures; what() is the English description callers show.
class CodexAppServerError : public Error {
public:
    enum class Kind { processEnded, invalidResponse, server, turnFailed, timedOut, executableNotFound, unsafeAgent };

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

    Kind kind() const { return kind_; }
    // The case's value: the error tail, the detail, the message or the operation.
    const std::optional<std::string>& payload() const { return payload_; }

private:
    CodexAppServerError(Kind kind, std::optional<std::string> payload, const std::string& description);

    Kind kind_;
    std::optional<std::string> payload_;
};

}  // namespace tandrel
