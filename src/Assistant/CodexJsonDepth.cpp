#include "Assistant/CodexJsonDepth.h"

namespace tandrel {

using nlohmann::json;

std::optional<json> parseBoundedJson(std::string_view text, std::size_t maxDepth) {
    // The parser keeps its own nesting on the heap; a container it is told to drop is not
    // built, nor anything inside it.
    bool tooDeep = false;
    auto keep = [&tooDeep, maxDepth](int depth, json::parse_event_t event, json&) {
        bool opens = event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
        if (opens && static_cast<std::size_t>(depth) >= maxDepth) tooDeep = true;
        return !tooDeep;
    };
    auto value = json::parse(text, keep, false);
    if (tooDeep || value.is_discarded()) return std::nullopt;
    return value;
}

}  // namespace tandrel
