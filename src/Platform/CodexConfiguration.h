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

// What an agent reads as its configuration: `files`, and every *.toml file in
// `folders` (named layers that come and go).
struct CodexConfigurationSources {
    std::vector<std::filesystem::path> files;
    std::vector<std::filesystem::path> folders;

    bool operator==(const CodexConfigurationSources&) const = default;
};

// Reads the Codex agent's configuration files; never writes them. Any thread.
class CodexConfiguration {
public:
    virtual ~CodexConfiguration() = default;
    // Throws tandrel::Error describing why when the file cannot be read or is not
    // valid TOML. A missing file declares nothing.
    virtual CodexConfiguredTools configuredTools(const std::filesystem::path& file) const = 0;
    // What `sources` hold now, as an opaque text: two equal states mean that no file
    // among them appeared, went, was replaced or changed in between.
    virtual std::string stateOf(const CodexConfigurationSources& sources) const = 0;
};

}  // namespace tandrel
