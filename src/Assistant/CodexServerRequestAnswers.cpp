#include "Assistant/CodexServerRequestAnswers.h"

namespace tandrel {

using nlohmann::json;

namespace {

// JSON-RPC's "method not found": the program offers none of what the agent asks for.
constexpr int methodNotFound = -32601;

json refusalResult(std::string_view method) {
    if (method == "item/commandExecution/requestApproval" || method == "item/fileChange/requestApproval")
        return json{{"decision", "decline"}};
    if (method == "execCommandApproval" || method == "applyPatchApproval")
        return json{{"decision", {{"denied", {{"rejection", "Tandrel does not allow it."}}}}}};
    if (method == "mcpServer/elicitation/request") return json{{"action", "decline"}, {"content", nullptr}};
    if (method == "item/tool/requestUserInput") return json{{"answers", json::object()}};
    if (method == "item/tool/call") return json{{"contentItems", json::array()}, {"success", false}};
    if (method == "item/permissions/requestApproval") return json{{"permissions", json::object()}, {"scope", "turn"}};
    return nullptr;
}

}  // namespace

json codexServerRequestRefusal(const json& id, std::string_view method) {
    auto result = refusalResult(method);
    if (!result.is_null()) return json{{"id", id}, {"result", std::move(result)}};
    return json{{"id", id},
                {"error", {{"code", methodNotFound}, {"message", "Tandrel does not answer " + std::string(method)}}}};
}

}  // namespace tandrel
