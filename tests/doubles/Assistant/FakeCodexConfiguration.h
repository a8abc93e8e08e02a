#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/CodexConfiguration.h"
#include "Runtime/Error.h"

namespace tandrel::testing {

// The agent's configuration as the test sets it: the tools each file declares (a
// file not in `toolsByFile` declares `tools`), and a state that changes when the test
// says so. Records the files asked for.
class FakeCodexConfiguration final : public CodexConfiguration {
public:
    CodexConfiguredTools configuredTools(const std::filesystem::path& file) const override {
        files.push_back(file);
        if (failure) throw Error(*failure);
        if (auto found = toolsByFile.find(file); found != toolsByFile.end()) return found->second;
        return tools;
    }

    std::string stateOf(const CodexConfigurationSources& sources) const override {
        ++stateReadings;
        std::string text;
        for (auto& file : sources.files) text += file.string() + ';';
        return text + std::to_string(generation);
    }

    // Every state read from now on differs from those read before.
    void change() { ++generation; }

    CodexConfiguredTools tools;
    std::map<std::filesystem::path, CodexConfiguredTools> toolsByFile;
    std::optional<std::string> failure;
    mutable std::vector<std::filesystem::path> files;
    mutable int stateReadings = 0;
    int generation = 0;
};

}  // namespace tandrel::testing
