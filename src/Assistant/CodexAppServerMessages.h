#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tandrel::codexMessages {

constexpr std::string_view model = "gpt-5.6-luna";
constexpr std::string_view summaryServiceName = "tandrel_live_summary";
constexpr std::string_view cleanupServiceName = "tandrel_transcript_cleanup";
constexpr std::string_view summaryKey = "markdown";
constexpr std::string_view cleanupKey = "transcript";

// Envelopes: no protocol-version member.
nlohmann::json request(std::int64_t id, std::string_view method, nlohmann::json params);
nlohmann::json notification(std::string_view method, nlohmann::json params);

nlohmann::json initializeParams();
nlohmann::json accountReadParams(bool refreshToken);
nlohmann::json loginStartParams();
nlohmann::json threadStartParams(const std::filesystem::path& workspace, std::string_view baseInstructions,
                                 std::string_view serviceName);
// The turn's answer must be an object whose one member `key` is a string.
nlohmann::json outputSchema(std::string_view key);
nlohmann::json turnStartParams(std::string_view threadID, std::string_view text, std::string_view key);
nlohmann::json turnInterruptParams(std::string_view threadID, std::string_view turnID);

// Readers of results; each throws CodexAppServerError::invalidResponse where stated.
std::optional<std::string> accountType(const nlohmann::json& result);
std::string authURL(const nlohmann::json& result);   // "missing sign-in URL"
std::string threadID(const nlohmann::json& result);  // "missing thread identifier"
std::string turnID(const nlohmann::json& result);    // "missing turn identifier"
// The text of the last "agentMessage" item of a completed turn; `missingDetail`
// otherwise.
std::string agentAnswer(const nlohmann::json& turn, std::string_view missingDetail);
// The string member `key` of the JSON object in `text`, trimmed; "response did not
// contain valid <key> output" otherwise.
std::string structuredString(std::string_view key, std::string_view text);
// What a turn of `key` is doing, for its time-out: "updating the summary" or
// "cleaning the transcript".
std::string turnOperation(std::string_view key);
// The answer of a completed turn of `key`: structuredString of its agentAnswer, at most
// `limit` bytes, and for a cleanup never empty; invalidResponse otherwise.
std::string turnAnswer(const nlohmann::json& turn, std::string_view key, std::size_t limit);

// "message", else "additionalDetails", else a fixed text.
std::string errorMessage(const nlohmann::json& error);

// The agent's words for an account check whose stored sign-in the service refused
// ("workspace routing discovery unauthorized (401)"): the user is not signed in.
bool isUnauthorizedAccountMessage(std::string_view message);

// An absolute https URL with a host: the only sign-in address the program opens.
bool isHttpsURL(std::string_view url);

}  // namespace tandrel::codexMessages
