/*
 * Holds the shared log state. Appends are queued on the serial log queue into a ring of at most
 * capacity lines, and recentLines copies the ring while waiting on that queue. current falls back
 * to a static facility with a silent system log when none is shared.
 */
#include "Logging/LogFacility.h"

#include "Runtime/ThreadSerialQueue.h"

namespace tandrel {

namespace {

class SilentSystemLog final : public SystemLog {
public:
    bool isEnabled(LogLevel, std::string_view, std::string_view) const override { return false; }
    void write(LogLevel, std::string_view, std::string_view, std::string_view) override {}
};

}  // namespace

LogFacility::LogFacility(SystemLog& systemLog, const Clock& clock, std::unique_ptr<SerialQueue> logQueue, LogEcho* echo)
    : systemLog_(systemLog), clock_(clock), logQueue_(std::move(logQueue)), echo_(echo) {}

LogFacility::~LogFacility() {
    logQueue_.reset();  // finishes pending appends before lines_ goes
}

void LogFacility::append(std::string line) {
    logQueue_->async([this, line = std::move(line)]() mutable {
        bool wasFull = lines_.size() >= capacity;
        lines_.push_back(std::move(line));
        // The ring never exceeds capacity: the 1001st line evicts the oldest one.
        if (wasFull) lines_.pop_front();
    });
}

std::vector<std::string> LogFacility::recentLines() {
    std::vector<std::string> copy;
    logQueue_->sync([&] { copy.assign(lines_.begin(), lines_.end()); });
    return copy;
}

LogFacility& LogFacility::current() {
    if (hasShared()) return shared();
    static SilentSystemLog silent;
    // The fallback is built on first use and lives until the program exits.
    static LogFacility fallback(silent, SystemClock::instance(), std::make_unique<ThreadSerialQueue>(queueLabel));
    return fallback;
}

}  // namespace tandrel
