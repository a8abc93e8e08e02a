#pragma once

#include <string>
#include <string_view>

#include "Platform/ProcessLauncher.h"
#include "Platform/UserDefaults.h"

namespace tandrel {

// The agent's public install page, which "Get Codex CLI" opens in the browser. Its
// address is a setting; only an https address is ever opened.
class CodexInstallPage {
public:
    static constexpr std::string_view addressKey = "codexInstallPageURL";
    static constexpr std::string_view defaultAddress = "https://github.com/openai/codex";

    CodexInstallPage(const UserDefaults& defaults, ProcessLauncher& launcher)
        : defaults_(defaults), launcher_(launcher) {}

    // The stored address when it is an https address without spaces or control characters, else the default.
    std::string address() const;
    // Through the desktop's URL opener; false when it cannot be started.
    bool open();

    static bool isSafeAddress(std::string_view address);

private:
    const UserDefaults& defaults_;
    ProcessLauncher& launcher_;
};

}  // namespace tandrel
