#include "Assistant/CodexLaunchArguments.h"

#include "Assistant/CodexAppServerMessages.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace tandrel {

namespace {

void appendSwitchOffs(std::vector<std::string>& arguments, std::string_view table,
                      const std::vector<std::string>& names) {
    std::set<std::string> bare;
    std::set<std::string> quoted;
    for (auto& name : names) {
        if (isBareTomlKey(name)) {
            bare.insert(name);
        } else {
            quoted.insert(tomlKey(name));
        }
    }
    if (!quoted.empty()) {
        std::string inlineTable = std::string(table) + "={";
        bool first = true;
        for (auto& key : quoted) {
            if (!first) inlineTable += ',';
            first = false;
            inlineTable += key + "={enabled=false}";
        }
        inlineTable += '}';
        arguments.insert(arguments.end(), {"-c", inlineTable});
    }
    for (auto& name : bare)
        arguments.insert(arguments.end(), {"-c", std::string(table) + "." + name + ".enabled=false"});
}

}  // namespace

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

std::vector<std::string> codexConfigurationOverrides(const std::optional<CodexConfiguredTools>& tools) {
    std::vector<std::string> arguments{"-c", "web_search=\"disabled\""};
    for (auto feature : codexSwitchedOffFeatures)
        arguments.insert(arguments.end(), {"-c", "features." + std::string(feature) + "=false"});
    arguments.insert(arguments.end(), {"-c", "tools.experimental_request_user_input.enabled=false"});
    arguments.insert(arguments.end(), {"-c", "agents.max_depth=0"});
    // The snapshot of the user's login shell serves only the command tools, which are off;
    // it runs the user's shell start-up files in a session of its own, which outlives the
    // agent's process group.
    arguments.insert(arguments.end(), {"-c", "features.shell_snapshot=false"});
    if (!tools) return arguments;
    appendSwitchOffs(arguments, "mcp_servers", tools->mcpServers);
    appendSwitchOffs(arguments, "plugins", tools->plugins);
    return arguments;
}

std::vector<std::string> codexAppServerArguments(const std::optional<CodexConfiguredTools>& tools) {
    auto arguments = codexConfigurationOverrides(tools);
    arguments.insert(arguments.begin(), "app-server");
    return arguments;
}

std::vector<std::string> codexCatalogueOverride(const std::filesystem::path& catalogue) {
    return {"-c", "model_catalog_json=" + tomlString(catalogue.string())};
}

std::vector<std::string> codexPromptInputArguments(const std::vector<std::string>& overrides) {
    std::vector<std::string> arguments{"debug", "prompt-input"};
    arguments.insert(arguments.end(), overrides.begin(), overrides.end());
    arguments.insert(arguments.end(),
                     {"-c", "model=" + tomlString(codexMessages::model), "-c", "approval_policy=\"never\"", "-c",
                      "sandbox_mode=\"read-only\"", "-c", "model_reasoning_effort=\"low\""});
    return arguments;
}

}  // namespace tandrel
