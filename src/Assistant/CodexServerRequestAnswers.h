#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace tandrel {

// The program's agents have nothing to approve and nobody to ask: every request an
// agent sends is refused at once, so that no turn waits for an answer until it times
// out. The whole response envelope for the request `id` of `method`: a result in the
// form the agent expects of that method where it has one (an approval declined, an
// elicitation declined, no answers, a failed dynamic tool call, no permissions), else
// a JSON-RPC error.
nlohmann::json codexServerRequestRefusal(const nlohmann::json& id, std::string_view method);

}  // namespace tandrel
