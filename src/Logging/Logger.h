#pragma once

#include <source_location>
#include <string>
#include <string_view>

#include "Logging/LogCategory.h"
#include "Platform/SystemLog.h"
#include "Runtime/Time.h"

namespace tandrel {

// A component's logger: the system log under the subsystem and category, and a
// formatted copy in the facility's ring of recent lines. Copied freely.
class Logger {
public:
    static constexpr std::string_view subsystem = "com.orvanta.Tandrel";

    explicit Logger(LogCategory category) : category_(category) {}

    void error(std::string_view message, std::source_location where = std::source_location::current()) const {
        log(LogLevel::error, message, where.file_name(), where.function_name(), static_cast<int>(where.line()));
    }
    void info(std::string_view message, std::source_location where = std::source_location::current()) const {
        log(LogLevel::info, message, where.file_name(), where.function_name(), static_cast<int>(where.line()));
    }
    void debug(std::string_view message, std::source_location where = std::source_location::current()) const {
        log(LogLevel::debug, message, where.file_name(), where.function_name(), static_cast<int>(where.line()));
    }

    void log(LogLevel level, std::string_view message, std::string_view file, std::string_view function,
             int line) const;

    LogCategory category() const { return category_; }

    // "[yyyy-MM-dd HH:mm:ss.SSS] [LEVEL] [Category] file:line function - message", the
    // time in the local time zone, Gregorian, ASCII digits whatever the locale.
    static std::string formatLine(WallTime time, LogLevel level, LogCategory category, std::string_view file,
                                  std::string_view function, int line, std::string_view message);

private:
    LogCategory category_;
};

}  // namespace tandrel
