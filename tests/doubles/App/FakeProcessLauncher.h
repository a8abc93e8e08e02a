/*
 * Test double for launching processes: findExecutable looks names up in the installed map, and
 * launch records each executable and argument list unless failure is set, in which case it throws.
 */
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/ProcessLauncher.h"
#include "Runtime/Error.h"

namespace tandrel::testing {

class FakeProcessLauncher final : public ProcessLauncher {
public:
    struct Launch {
        std::string executable;
        std::vector<std::string> arguments;
        // Defaulted equality lets tests compare recorded launches with expected ones field by
        // field.
        friend bool operator==(const Launch&, const Launch&) = default;
    };

    std::optional<std::string> findExecutable(std::string_view name) const override {
        auto found = installed.find(std::string(name));
        if (found == installed.end()) return std::nullopt;
        return found->second;
    }
    void launch(const std::string& executable, const std::vector<std::string>& arguments) override {
        // A failing launch throws before it is recorded.
        if (failure) throw Error(*failure);
        launches.push_back({executable, arguments});
    }

    std::map<std::string, std::string> installed;  // program name -> full path
    std::optional<std::string> failure;            // description thrown by launch
    std::vector<Launch> launches;
};

}  // namespace tandrel::testing
