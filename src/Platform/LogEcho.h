#pragma once

#include <string_view>

namespace tandrel {

// Somewhere a person watches the log as it is written (a terminal). Each formatted
// line is handed over whole, on the logging caller's thread; any thread may call.
class LogEcho {
public:
    virtual ~LogEcho() = default;
    virtual void writeLine(std::string_view line) = 0;
};

}  // namespace tandrel
