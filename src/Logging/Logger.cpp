/*
 * Routes log messages. Each call goes to the system log when it enables that level and category.
 * Then a line stamped with the local time goes to the optional echo and is queued into the
 * facility's ring.
 */
#include "Logging/Logger.h"

#include <cstdio>
#include <ctime>

#include "Logging/LogFacility.h"

namespace tandrel {

namespace {

std::string_view levelWord(LogLevel level) {
    switch (level) {
        case LogLevel::error: return "ERROR";
        case LogLevel::info: return "INFO";
        case LogLevel::debug: return "DEBUG";
    }
    return "";
}

std::string timeStamp(WallTime time) {
    auto sinceEpoch = time.time_since_epoch();
    auto wholeSeconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    // Milliseconds are the remainder after flooring to whole seconds, so times before the epoch
    // still give a value from 0 to 999.
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - wholeSeconds).count();
    std::time_t t = static_cast<std::time_t>(wholeSeconds.count());
    std::tm local{};
    // The stamp uses the local time zone; the 40-byte buffer holds its 23 characters with room to
    // spare.
    localtime_r(&t, &local);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(millis));
    return text;
}

std::string_view lastPathComponent(std::string_view path) {
    auto slash = path.find_last_of('/');
    // "src/App/Main.cpp" becomes "Main.cpp"; a path with no slash is used whole.
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string Logger::formatLine(WallTime time, LogLevel level, LogCategory category, std::string_view file,
                               std::string_view function, int line, std::string_view message) {
    std::string text;
    // Reserves roughly enough room for the fixed parts so the line is built without repeated
    // growth.
    text.reserve(64 + file.size() + function.size() + message.size());
    text += '[';
    text += timeStamp(time);
    text += "] [";
    text += levelWord(level);
    text += "] [";
    text += rawValue(category);
    text += "] ";
    text += lastPathComponent(file);
    text += ':';
    text += std::to_string(line);
    text += ' ';
    text += function;
    text += " - ";
    text += message;
    // The result looks like "[stamp] [ERROR] [Audio] File.cpp:12 run - message".
    return text;
}

void Logger::log(LogLevel level, std::string_view message, std::string_view file, std::string_view function,
                 int line) const {
    auto& facility = LogFacility::current();
    // The system log gets only the bare message; the subsystem and category go as separate fields.
    if (facility.systemLog().isEnabled(level, subsystem, rawValue(category_))) {
        facility.systemLog().write(level, subsystem, rawValue(category_), message);
    }
    auto text = formatLine(facility.clock().now(), level, category_, file, function, line, message);
    // The echo is written at once on the caller's thread, while the ring append is queued.
    if (auto* echo = facility.echo()) echo->writeLine(text);
    facility.append(std::move(text));
}

}  // namespace tandrel
