#pragma once

#include "Platform/ProcessLauncher.h"

namespace tandrel::platform {

// posix_spawn without a shell. The child starts with the termination signals unblocked
// and every signal at its default (the program blocks and ignores some), in a session
// of its own, with standard input from /dev/null; a detached thread reaps it.
class PosixProcessLauncher final : public ProcessLauncher {
public:
    std::optional<std::string> findExecutable(std::string_view name) const override;
    void launch(const std::string& executable, const std::vector<std::string>& arguments) override;
};

}  // namespace tandrel::platform
