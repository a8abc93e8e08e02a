#pragma once

#include <string_view>

namespace tandrel {

enum class LogLevel { error, info, debug };

// The platform's system log. The message travels as data, never as a format.
class SystemLog {
public:
    virtual ~SystemLog() = default;
    virtual bool isEnabled(LogLevel level, std::string_view subsystem, std::string_view category) const = 0;
    virtual void write(LogLevel level, std::string_view subsystem, std::string_view category,
                       std::string_view message) = 0;
};

}  // namespace tandrel
