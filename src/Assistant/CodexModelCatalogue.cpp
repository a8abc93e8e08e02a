#include "Assistant/CodexModelCatalogue.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

#include "Assistant/CodexJsonDepth.h"

namespace tandrel {

using nlohmann::json;

std::optional<json> toolFreeCatalogue(std::string_view bundledCatalogue, std::string_view model) {
    auto catalogue = parseBoundedJson(bundledCatalogue);
    if (!catalogue || !catalogue->is_object()) return std::nullopt;
    auto models = catalogue->find("models");
    if (models == catalogue->end() || !models->is_array()) return std::nullopt;
    for (auto& entry : *models) {
        if (!entry.is_object() || entry.value("slug", json()) != json(model)) continue;
        auto cleared = entry;
        for (auto field : codexToolGivingModelFields) cleared[std::string(field)] = nullptr;
        return json{{"models", json::array({std::move(cleared)})}};
    }
    return std::nullopt;
}

namespace {

bool isOneOf(const json& value, std::initializer_list<std::string_view> allowed) {
    if (!value.is_string()) return false;
    const auto& text = value.get_ref<const std::string&>();
    return std::find(allowed.begin(), allowed.end(), text) != allowed.end();
}

bool namesATool(const std::string& key) {
    std::string lower;
    for (char c : key) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("tool") != std::string::npos || lower.find("function") != std::string::npos;
}

// The walks below recurse once per level; what they walk was parsed with its depth bounded.

// The first member anywhere in `value` whose name speaks of tools.
std::optional<std::string> toolMember(const json& value) {
    if (value.is_array()) {
        for (auto& element : value)
            if (auto found = toolMember(element)) return found;
    } else if (value.is_object()) {
        for (auto& [key, member] : value.items()) {
            if (namesATool(key)) return key;
            if (auto found = toolMember(member)) return found;
        }
    }
    return std::nullopt;
}

// Every string named "name" anywhere in `value`: what an unexpected item offers.
void collectNames(const json& value, std::vector<std::string>& names) {
    if (value.is_array()) {
        for (auto& element : value) collectNames(element, names);
    } else if (value.is_object()) {
        for (auto& [key, member] : value.items()) {
            if (key == "name" && member.is_string()) names.push_back(member.get<std::string>());
            collectNames(member, names);
        }
    }
}

std::optional<std::string> contentProblem(const json& content) {
    if (!content.is_array()) return "its content is not a list";
    for (auto& part : content) {
        if (!part.is_object() || !isOneOf(part.value("type", json()), {"input_text"}) ||
            !part.value("text", json()).is_string())
            return "its content is not input text only";
        for (auto& [key, member] : part.items()) {
            if (key != "type" && key != "text") return "its content has a member \u201C" + key + "\u201D";
        }
    }
    return std::nullopt;
}

struct MemberForm {
    std::string_view name;
    bool (*fits)(const json&);
};

// The first member of `object` that is not listed in `forms`, or not in its listed form.
std::optional<std::string> unfitMember(const json& object, std::initializer_list<MemberForm> forms) {
    for (auto& [key, member] : object.items()) {
        auto form = std::find_if(forms.begin(), forms.end(), [&](const MemberForm& f) { return f.name == key; });
        if (form == forms.end() || !form->fits(member)) return key;
    }
    return std::nullopt;
}

bool isString(const json& value) { return value.is_string(); }
bool isNumber(const json& value) { return value.is_number(); }
bool isBoolean(const json& value) { return value.is_boolean(); }

template <bool (*fits)(const json&)>
bool isListOf(const json& value) {
    return value.is_array() && std::all_of(value.begin(), value.end(), fits);
}

// The agent's own text, the user's instructions or skills; text a tool gave is not listed.
bool isProvenanceType(const json& value) {
    return isOneOf(value, {"harness", "skills", "developer_instructions", "agents_md"});
}

bool isProvenance(const json& value) {
    return value.is_object() &&
           !unfitMember(value,
                        {{"type", isProvenanceType}, {"hook", isBoolean}, {"from_additional_requirements", isBoolean}});
}

bool isPartMetadata(const json& value) {
    return value.is_object() && !unfitMember(value, {{"provenance", isProvenance}});
}

// The members the agent puts in a message's metadata, each in the form it has there: the
// turn, the time, and per content part its kind and provenance. A member of another name
// or form could carry anything, a tool among it.
std::optional<std::string> metadataProblem(const json& metadata) {
    if (!metadata.is_object()) return "its metadata is not an object";
    auto unfit = unfitMember(metadata, {{"turn_id", isString},
                                        {"create_time", isNumber},
                                        {"content_item_kinds", isListOf<isString>},
                                        {"content_item_metadata", isListOf<isPartMetadata>}});
    if (!unfit) return std::nullopt;
    return "its metadata has a member \u201C" + *unfit + "\u201D of a form the agent does not use";
}

std::optional<std::string> itemProblem(const json& item) {
    if (!item.is_object()) return "it is not an object";
    auto type = item.value("type", json());
    if (!isOneOf(type, {"message"}))
        return "it is of type " + (type.is_string() ? type.get<std::string>() : type.dump());
    if (!isOneOf(item.value("role", json()), {"developer", "system", "user"})) return "it is a message of another role";
    for (auto& [key, member] : item.items()) {
        if (key == "type" || key == "role" || key == "content") continue;
        if (key == "id") {
            if (!member.is_string()) return std::string("its id is not a string");
        } else if (key == "internal_chat_message_metadata_passthrough") {
            if (auto problem = metadataProblem(member)) return problem;
        } else {
            return "it has a member \u201C" + key + "\u201D";
        }
    }
    return contentProblem(item.value("content", json()));
}

}  // namespace

std::optional<std::string> promptInputProblem(std::string_view promptInput) {
    auto items = parseBoundedJson(promptInput);
    if (!items) return "it is not JSON nested at most " + std::to_string(codexJsonDepthLimit) + " deep";
    if (!items->is_array() || items->empty()) return "it is not a list of input items";
    std::optional<std::string> problem;
    for (std::size_t index = 0; index < items->size() && !problem; ++index) {
        if (auto wrong = itemProblem((*items)[index])) problem = "item " + std::to_string(index + 1) + ": " + *wrong;
    }
    if (!problem) {
        if (auto member = toolMember(*items)) problem = "it has a member \u201C" + *member + "\u201D";
    }
    if (!problem) return std::nullopt;
    std::vector<std::string> names;
    collectNames(*items, names);
    std::string offered;
    for (auto& name : names) offered += (offered.empty() ? "" : ", ") + name;
    return offered.empty() ? *problem : *problem + " (it names " + offered + ")";
}

}  // namespace tandrel
