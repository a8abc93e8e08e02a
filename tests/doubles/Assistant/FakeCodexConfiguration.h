#pragma once

#include <string>

#include "Platform/CodexConfiguration.h"

namespace tandrel::testing {

// File states that change when the test says so.
class FakeCodexConfiguration final : public CodexConfiguration {
public:
    std::string stateOf(const CodexConfigurationSources& sources) const override {
        std::string text;
        for (auto& file : sources.files) text += file.string() + ';';
        return text + std::to_string(generation);
    }

    // Every state read from now on differs from those read before.
    void change() { ++generation; }

    int generation = 0;
};

}  // namespace tandrel::testing
