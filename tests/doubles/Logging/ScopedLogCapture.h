#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Logging/LogFacility.h"
#include "Runtime/ThreadSerialQueue.h"
#include "doubles/Logging/RecordingSystemLog.h"

namespace tandrel::testing {

// Installs a fresh logging facility for the length of a test and restores none
// afterwards (each test starts from the same empty state).
class ScopedLogCapture {
public:
    explicit ScopedLogCapture(const Clock& clock = SystemClock::instance(), LogEcho* echo = nullptr)
        : facility_(systemLog, clock, std::make_unique<ThreadSerialQueue>(LogFacility::queueLabel), echo) {
        LogFacility::installShared(&facility_);
    }
    ~ScopedLogCapture() { LogFacility::installShared(nullptr); }

    std::vector<std::string> lines() { return facility_.recentLines(); }
    bool contains(const std::string& fragment) {
        for (auto& line : lines()) {
            if (line.find(fragment) != std::string::npos) return true;
        }
        return false;
    }
    LogFacility& facility() { return facility_; }

    RecordingSystemLog systemLog;

private:
    LogFacility facility_;
};

}  // namespace tandrel::testing
