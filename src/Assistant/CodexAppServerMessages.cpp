/*
 * Builds the JSON envelopes and parameter objects sent to the Codex app server, and reads the
 * fields the program needs out of its results. Builders hold no state and only assemble objects;
 * readers either return an empty optional or throw CodexAppServerError::invalidResponse when a
 * field is absent or has the wrong type. The structured-answer path needs one key used twice:
 * turnStartParams puts outputSchema(key) on the turn, and turnAnswer later reads the completed
 * turn through agentAnswer and then structuredString with that same key.
 */
#include "Assistant/CodexAppServerMessages.h"

#include "Assistant/CodexAppServerError.h"
#include "Transcription/TranscriptText.h"

namespace tandrel::codexMessages {

using nlohmann::json;

// `params` is moved into the envelope, so a caller should pass a temporary or a value it no longer
// needs.
json request(std::int64_t id, std::string_view method, json params) {
    return json{{"id", id}, {"method", method}, {"params", std::move(params)}};
}

// Same shape as a request but with no id, so nothing can be matched to a reply.
json notification(std::string_view method, json params) {
    return json{{"method", method}, {"params", std::move(params)}};
}

json initializeParams() {
    return json{{"clientInfo", {{"name", "Tandrel"}, {"title", "Tandrel"}, {"version", "1.0"}}},
                {"capabilities", {{"experimentalApi", true}}}};
}

json accountReadParams(bool refreshToken) { return json{{"refreshToken", refreshToken}}; }

json loginStartParams() {
    return json{{"type", "chatgpt"},
                {"appBrand", "chatgpt"},
                {"useHostedLoginSuccessPage", true},
                {"codexStreamlinedLogin", true}};
}

// The thread is started ephemeral, with approvals set to never and a read-only sandbox, on the
// model named in the header.
json threadStartParams(const std::filesystem::path& workspace, std::string_view baseInstructions,
                       std::string_view serviceName) {
    return json{{"model", model},
                {"ephemeral", true},
                {"approvalPolicy", "never"},
                {"sandbox", "read-only"},
                {"cwd", workspace.string()},
                {"baseInstructions", baseInstructions},
                {"serviceName", serviceName}};
}

// For key "markdown" this gives
// {"type":"object","properties":{"markdown":{"type":"string"}},"required":["markdown"],"additionalProperties":false}.
json outputSchema(std::string_view key) {
    return json{{"type", "object"},
                {"properties", {{key, {{"type", "string"}}}}},
                {"required", json::array({key})},
                {"additionalProperties", false}};
}

// The key given here must be the one later given to turnAnswer or structuredString; otherwise the
// reader looks for a member that the schema never asked for.
json turnStartParams(std::string_view threadID, std::string_view text, std::string_view key) {
    return json{{"threadId", threadID},
                {"input", json::array({{{"type", "text"}, {"text", text}}})},
                {"model", model},
                {"approvalPolicy", "never"},
                {"effort", "low"},
                {"sandboxPolicy", {{"type", "readOnly"}, {"networkAccess", false}}},
                {"outputSchema", outputSchema(key)}};
}

json turnInterruptParams(std::string_view threadID, std::string_view turnID) {
    return json{{"threadId", threadID}, {"turnId", turnID}};
}

namespace {

// result[outer][inner] when both are there and the innermost is a string.
std::optional<std::string> nestedString(const json& result, const char* outer, const char* inner) {
    // A missing member or a wrong type gives an empty optional, not an exception; accountType
    // passes that on, and threadID and turnID throw.
    if (!result.is_object()) return std::nullopt;
    auto object = result.find(outer);
    if (object == result.end() || !object->is_object()) return std::nullopt;
    auto value = object->find(inner);
    if (value == object->end() || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

}  // namespace

std::optional<std::string> accountType(const json& result) { return nestedString(result, "account", "type"); }

std::string authURL(const json& result) {
    if (result.is_object()) {
        auto url = result.find("authUrl");
        // An empty string counts as missing, so {"authUrl":""} throws the same error as no member
        // at all.
        if (url != result.end() && url->is_string() && !url->get_ref<const std::string&>().empty()) {
            return url->get<std::string>();
        }
    }
    throw CodexAppServerError::invalidResponse("missing sign-in URL");
}

std::string threadID(const json& result) {
    if (auto id = nestedString(result, "thread", "id")) return *id;
    throw CodexAppServerError::invalidResponse("missing thread identifier");
}

std::string turnID(const json& result) {
    if (auto id = nestedString(result, "turn", "id")) return *id;
    throw CodexAppServerError::invalidResponse("missing turn identifier");
}

std::string agentAnswer(const json& turn, std::string_view missingDetail) {
    if (turn.is_object()) {
        auto items = turn.find("items");
        if (items != turn.end() && items->is_array()) {
            // Walks the items from the back, skipping non-objects and other types. With items
            // [agentMessage "a", reasoning, agentMessage with no text], the loop stops at the last
            // one and throws; it never falls back to "a".
            for (auto item = items->rbegin(); item != items->rend(); ++item) {
                if (!item->is_object()) continue;
                auto type = item->find("type");
                if (type == item->end() || !type->is_string() || *type != "agentMessage") continue;
                auto text = item->find("text");
                if (text != item->end() && text->is_string()) return text->get<std::string>();
                break;  // only the last agent message counts
            }
        }
    }
    throw CodexAppServerError::invalidResponse(std::string(missingDetail));
}

std::string structuredString(std::string_view key, std::string_view text) {
    // Parsing with exceptions off turns bad JSON into a discarded value, which is not an object,
    // so it reaches the throw. For ` {"transcript":"  hi "} ` with key "transcript` the result is
    // "hi".
    auto trimmed = trimmingWhitespace(text);
    auto parsed = json::parse(trimmed, nullptr, false);
    if (parsed.is_object()) {
        auto member = parsed.find(key);
        if (member != parsed.end() && member->is_string()) return trimmingWhitespace(member->get<std::string>());
    }
    throw CodexAppServerError::invalidResponse("response did not contain valid " + std::string(key) + " output");
}

std::string errorMessage(const json& error) {
    if (error.is_object()) {
        // "message" wins when both are strings; a non-string "message" falls through to
        // "additionalDetails".
        if (auto message = error.find("message"); message != error.end() && message->is_string()) {
            return message->get<std::string>();
        }
        if (auto details = error.find("additionalDetails"); details != error.end() && details->is_string()) {
            return details->get<std::string>();
        }
    }
    return "Codex App Server reported an error.";
}

bool isUnauthorizedAccountMessage(std::string_view message) {
    // Both substrings must appear, and the match is case-sensitive: "Unauthorized (401)" is not
    // matched.
    return message.find("(401)") != std::string_view::npos && message.find("unauthorized") != std::string_view::npos;
}

bool isHttpsURL(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() <= scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        char c = url[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != scheme[i]) return false;
    }
    auto host = url.substr(scheme.size());
    if (host.front() == '/' || host.front() == '?' || host.front() == '#') return false;
    // Scans the whole URL, scheme included, for spaces, control bytes and DEL.
    for (char c : url) {
        auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F) return false;  // no spaces or control characters
    }
    return true;
}

std::string turnOperation(std::string_view key) {
    // Any key other than summaryKey gets the cleanup wording.
    return key == summaryKey ? "updating the summary" : "cleaning the transcript";
}

std::string turnAnswer(const nlohmann::json& turn, std::string_view key, std::size_t limit) {
    bool summary = key == summaryKey;
    auto answer = structuredString(key, agentAnswer(turn, summary ? "missing summary" : "missing cleaned transcript"));
    // An empty summary is accepted; only an empty cleanup is rejected. `limit` is compared with
    // the size in bytes.
    if (answer.empty() && !summary) throw CodexAppServerError::invalidResponse("cleaned transcript was empty");
    if (answer.size() > limit) {
        throw CodexAppServerError::invalidResponse(summary
                                                       ? "the summary is far longer than a summary can be"
                                                       : "the cleaned transcript is far longer than the transcript");
    }
    return answer;
}

}  // namespace tandrel::codexMessages
