/*
 * Collects every echoed log line in order behind a mutex, so lines written from a logging thread
 * can be read back by the test as a copy.
 */
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "Platform/LogEcho.h"

namespace tandrel::testing {

class RecordingLogEcho final : public LogEcho {
public:
    void writeLine(std::string_view line) override {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace tandrel::testing
