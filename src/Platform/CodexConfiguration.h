#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tandrel {

// The names of the tool servers and plug-ins that the agent's configuration file
// declares (the keys of its `mcp_servers` and `plugins` tables), each in file order.
struct CodexConfiguredTools {
    std::vector<std::string> mcpServers;
    std::vector<std::string> plugins;
};

// Reads the Codex agent's configuration file; never writes it. Any thread.
class CodexConfiguration {
public:
    virtual ~CodexConfiguration() = default;
    // Throws tandrel::Error describing why when the file cannot be read or is not
    // valid TOML.
    virtual CodexConfiguredTools configuredTools(const std::filesystem::path& file) const = 0;
};

}  // namespace tandrel
