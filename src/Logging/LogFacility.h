#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Platform/LogEcho.h"
#include "Platform/SystemLog.h"
#include "Runtime/Clock.h"
#include "Runtime/SerialQueue.h"
#include "Runtime/Shared.h"

namespace tandrel {

// What every Logger shares: the system log, the clock for time stamps and the ring of
// the newest formatted lines, kept by its own serial queue.
class LogFacility : public Shared<LogFacility> {
public:
    static constexpr std::size_t capacity = 1000;
    static constexpr const char* queueLabel = "com.orvanta.Tandrel.logging";

    // With an echo, every formatted line is also written there as it is made.
    LogFacility(SystemLog& systemLog, const Clock& clock, std::unique_ptr<SerialQueue> logQueue,
                LogEcho* echo = nullptr);
    ~LogFacility();

    SystemLog& systemLog() { return systemLog_; }
    const Clock& clock() const { return clock_; }
    LogEcho* echo() const { return echo_; }

    // Never waits: the append runs on the log queue.
    void append(std::string line);
    // The ring as it stands after every append submitted before this call.
    std::vector<std::string> recentLines();

    // The installed facility, or a process default that logs to nowhere.
    static LogFacility& current();

private:
    SystemLog& systemLog_;
    const Clock& clock_;
    std::unique_ptr<SerialQueue> logQueue_;
    LogEcho* echo_;
    std::deque<std::string> lines_;  // touched only on logQueue_
};

}  // namespace tandrel
