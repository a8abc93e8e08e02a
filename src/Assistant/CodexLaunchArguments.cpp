/*
 * Builds the agent's command-line arguments. These are fixed -c overrides that switch off web
 * search, the listed features, the question tool, sub-agents and the notifier; overrides that
 * switch off configuration entries named at run time; the catalogue override; and the arguments of
 * the prompt-input check. Names and strings from outside the program pass through tomlKey and
 * tomlString, so they stay inside their key or value.
 */
#include "Assistant/CodexLaunchArguments.h"

#include "Assistant/CodexAppServerMessages.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace tandrel {

// Only ASCII letters, digits, '_' and '-' make a bare key. A full stop does not, so "a.b" is
// quoted rather than read as two dotted parts.
bool isBareTomlKey(std::string_view name) {
    if (name.empty()) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

std::string tomlKey(std::string_view name) {
    if (isBareTomlKey(name)) return std::string(name);
    return tomlString(name);
}

std::string tomlString(std::string_view text) {
    std::string key = "\"";
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"': key += "\\\""; break;
            case '\\': key += "\\\\"; break;
            case '\b': key += "\\b"; break;
            case '\t': key += "\\t"; break;
            case '\n': key += "\\n"; break;
            case '\f': key += "\\f"; break;
            case '\r': key += "\\r"; break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
                    key += escaped;
                } else {
                    key += c;
                }
        }
    }
    key += '"';
    return key;
}

std::vector<std::string> codexConfigurationOverrides() {
    std::vector<std::string> arguments{"-c", "web_search=\"disabled\""};
    for (auto feature : codexSwitchedOffFeatures)
        arguments.insert(arguments.end(), {"-c", "features." + std::string(feature) + "=false"});
    arguments.insert(arguments.end(), {"-c", "tools.experimental_request_user_input.enabled=false"});
    arguments.insert(arguments.end(), {"-c", "agents.max_depth=0"});
    // Run after every turn with the turn's input and answer: a user's notifier would
    // get the transcript every few seconds.
    arguments.insert(arguments.end(), {"-c", "notify=[]"});
    return arguments;
}

std::vector<std::string> codexAppServerArguments() {
    auto arguments = codexConfigurationOverrides();
    arguments.insert(arguments.begin(), "app-server");
    return arguments;
}

// Entries whose names need quoting are grouped by table. std::map orders the tables by name, so
// the same input always gives the same arguments.
std::vector<std::string> codexSwitchOffArguments(const std::vector<CodexSwitchOff>& switchOffs) {
    std::vector<std::string> arguments;
    std::map<std::string, std::vector<const CodexSwitchOff*>> quotedByTable;
    for (auto& switchOff : switchOffs) {
        if (!isBareTomlKey(switchOff.name)) quotedByTable[switchOff.table].push_back(&switchOff);
    }
    // The inline tables first: each replaces what earlier overrides set in its table.
    for (auto& [table, entries] : quotedByTable) {
        // For example, entries "a.b" and "c d" of mcp_servers give mcp_servers={"a.b"=V1,"c
        // d"=V2}, where each value is written as given because it is already TOML.
        std::string inlineTable = table + "={";
        for (std::size_t index = 0; index < entries.size(); ++index) {
            if (index > 0) inlineTable += ',';
            inlineTable += tomlKey(entries[index]->name) + "=" + entries[index]->value;
        }
        arguments.insert(arguments.end(), {"-c", inlineTable + "}"});
    }
    // Bare names come after the inline tables as dotted keys, so an inline table of the same table
    // cannot replace them.
    for (auto& switchOff : switchOffs) {
        if (isBareTomlKey(switchOff.name))
            arguments.insert(arguments.end(), {"-c", switchOff.table + "." + switchOff.name + "=" + switchOff.value});
    }
    return arguments;
}

// The path goes through tomlString, so a quote, backslash or control character in it stays inside
// the string value.
std::vector<std::string> codexCatalogueOverride(const std::filesystem::path& catalogue) {
    return {"-c", "model_catalog_json=" + tomlString(catalogue.string())};
}

// The model name is quoted with tomlString; the other fixed values are literal TOML strings.
std::vector<std::string> codexPromptInputArguments(const std::vector<std::string>& overrides) {
    std::vector<std::string> arguments{"debug", "prompt-input"};
    arguments.insert(arguments.end(), overrides.begin(), overrides.end());
    arguments.insert(arguments.end(),
                     {"-c", "model=" + tomlString(codexMessages::model), "-c", "approval_policy=\"never\"", "-c",
                      "sandbox_mode=\"read-only\"", "-c", "model_reasoning_effort=\"low\""});
    return arguments;
}

}  // namespace tandrel
