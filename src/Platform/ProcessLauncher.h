#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel {

// Starts helper programs of the desktop. No shell is involved: the executable and
// its arguments travel as they are.
class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;
    // The full path of a program found on PATH, if there is one.
    virtual std::optional<std::string> findExecutable(std::string_view name) const = 0;
    // Starts the program and returns at once; nobody waits for its end. Throws
    // tandrel::Error with a description when it cannot be started.
    virtual void launch(const std::string& executable, const std::vector<std::string>& arguments) = 0;
};

}  // namespace tandrel
