/*
 * Builds each failure of the Codex client by pairing a Kind with its payload and the English text
 * that what() returns. Server messages and failed turns are shown as they came. processEnded,
 * invalidResponse and timedOut put their value inside a fixed sentence. The remaining kinds carry
 * no payload.
 */
#include "Assistant/CodexAppServerError.h"

namespace tandrel {

CodexAppServerError::CodexAppServerError(Kind kind, std::optional<std::string> payload, const std::string& description)
    : Error(description), kind_(kind), payload_(std::move(payload)) {}

CodexAppServerError CodexAppServerError::processEnded(std::optional<std::string> errorTail) {
    // An absent or empty error tail gives the plain sentence. An empty tail is still kept as the
    // payload, so payload() then holds an empty string rather than none.
    if (!errorTail || errorTail->empty()) {
        return CodexAppServerError(Kind::processEnded, std::move(errorTail), "Codex App Server stopped unexpectedly.");
    }
    // The description copies the tail before the constructor call moves it into the payload; in
    // this order both hold the same text.
    auto description = "Codex App Server stopped unexpectedly: " + *errorTail;
    return CodexAppServerError(Kind::processEnded, std::move(errorTail), description);
}

CodexAppServerError CodexAppServerError::invalidResponse(std::string detail) {
    auto description = "Codex returned an unexpected response: " + detail;
    return CodexAppServerError(Kind::invalidResponse, std::move(detail), description);
}

CodexAppServerError CodexAppServerError::server(std::string message) {
    // The copy is taken before `message` is moved, so what() and payload() return the same text;
    // turnFailed below relies on the same order.
    auto description = message;
    return CodexAppServerError(Kind::server, std::move(message), description);
}

CodexAppServerError CodexAppServerError::turnFailed(std::string message) {
    auto description = message;
    return CodexAppServerError(Kind::turnFailed, std::move(message), description);
}

CodexAppServerError CodexAppServerError::timedOut(std::string operation) {
    // For example, operation "waiting for thread/start" gives "Codex timed out while waiting for
    // thread/start."
    auto description = "Codex timed out while " + operation + ".";
    return CodexAppServerError(Kind::timedOut, std::move(operation), description);
}

CodexAppServerError CodexAppServerError::executableNotFound() {
    return CodexAppServerError(Kind::executableNotFound, std::nullopt,
                               "Codex CLI was not found. Install or update Codex, then try again.");
}

CodexAppServerError CodexAppServerError::unsafeAgent() {
    return CodexAppServerError(Kind::unsafeAgent, std::nullopt,
                               "The AI features cannot run safely with this version of the Codex agent.");
}

CodexAppServerError CodexAppServerError::forbiddenByRequirements() {
    return CodexAppServerError(Kind::forbiddenByRequirements, std::nullopt,
                               "The AI features cannot run: the Codex agent's managed requirements (set by your "
                               "ChatGPT workspace or an administrator) do not let Tandrel turn off its tools.");
}

CodexAppServerError CodexAppServerError::configurationKeptChanging() {
    return CodexAppServerError(Kind::configurationKeptChanging, std::nullopt,
                               "The Codex agent's configuration kept changing while it was checked. Try again later.");
}

CodexAppServerError CodexAppServerError::configurationChanged() {
    return CodexAppServerError(Kind::configurationChanged, std::nullopt,
                               "The Codex agent's configuration changed while it was in use. Try again to have it "
                               "checked anew.");
}

}  // namespace tandrel
