#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tandrel {

// What an agent reads as its configuration: `files`, and every *.toml file in
// `folders` (named layers that come and go).
struct CodexConfigurationSources {
    std::vector<std::filesystem::path> files;
    std::vector<std::filesystem::path> folders;

    bool operator==(const CodexConfigurationSources&) const = default;
};

// Tells whether files the Codex agent reads changed; never writes them. Any thread.
class CodexConfiguration {
public:
    virtual ~CodexConfiguration() = default;
    // What `sources` hold now, as an opaque text: two equal states mean that no file
    // among them appeared, went, was replaced or changed in between.
    virtual std::string stateOf(const CodexConfigurationSources& sources) const = 0;
};

}  // namespace tandrel
