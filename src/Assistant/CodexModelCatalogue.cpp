#include "Assistant/CodexModelCatalogue.h"

namespace tandrel {

using nlohmann::json;

std::optional<json> toolFreeCatalogue(std::string_view bundledCatalogue, std::string_view model) {
    auto catalogue = json::parse(bundledCatalogue, nullptr, false);
    if (!catalogue.is_object()) return std::nullopt;
    auto models = catalogue.find("models");
    if (models == catalogue.end() || !models->is_array()) return std::nullopt;
    for (auto& entry : *models) {
        if (!entry.is_object() || entry.value("slug", json()) != json(model)) continue;
        auto cleared = entry;
        for (auto field : codexToolGivingModelFields) cleared[std::string(field)] = nullptr;
        return json{{"models", json::array({std::move(cleared)})}};
    }
    return std::nullopt;
}

namespace {

// Every tool in a "tools" array anywhere in `value`; a namespace's tools are named
// "<namespace>.<tool>".
void collectTools(const json& value, const std::string& prefix, std::vector<std::string>& names) {
    if (value.is_array()) {
        for (auto& element : value) collectTools(element, prefix, names);
        return;
    }
    if (!value.is_object()) return;
    for (auto& [key, member] : value.items()) {
        if (key != "tools" || !member.is_array()) {
            collectTools(member, prefix, names);
            continue;
        }
        for (auto& tool : member) {
            std::string name = tool.is_object() ? tool.value("name", tool.value("type", "?")) : "?";
            if (tool.is_object() && tool.value("type", "") == "namespace" && tool.contains("tools")) {
                collectTools(tool, prefix + name + ".", names);
                // A namespace without tools offers nothing.
            } else {
                names.push_back(prefix + name);
            }
        }
    }
}

}  // namespace

std::optional<std::vector<std::string>> offeredTools(std::string_view promptInput) {
    auto items = json::parse(promptInput, nullptr, false);
    if (!items.is_array() || items.empty()) return std::nullopt;
    bool hasMessage = false;
    for (auto& item : items) {
        if (!item.is_object() || !item.contains("type")) return std::nullopt;
        hasMessage |= item["type"] == "message";
    }
    if (!hasMessage) return std::nullopt;
    std::vector<std::string> names;
    collectTools(items, "", names);
    return names;
}

}  // namespace tandrel
