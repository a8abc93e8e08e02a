#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/CodexConfiguration.h"
#include "Runtime/Error.h"

namespace tandrel::testing {

// The agent's configuration as the test sets it; records the files asked for.
class FakeCodexConfiguration final : public CodexConfiguration {
public:
    CodexConfiguredTools configuredTools(const std::filesystem::path& file) const override {
        files.push_back(file);
        if (failure) throw Error(*failure);
        return tools;
    }

    CodexConfiguredTools tools;
    std::optional<std::string> failure;
    mutable std::vector<std::filesystem::path> files;
};

}  // namespace tandrel::testing
