/*
 * Records each system-log write with its level, subsystem, category and message in arrival order,
 * behind a mutex; records() returns a copy.
 */
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "Platform/SystemLog.h"

namespace tandrel::testing {

class RecordingSystemLog final : public SystemLog {
public:
    struct Record {
        LogLevel level;
        std::string subsystem;
        std::string category;
        std::string message;
    };

    // Every level except debug is enabled; debug follows debugEnabled, and the subsystem and
    // category play no part.
    bool isEnabled(LogLevel level, std::string_view, std::string_view) const override {
        return level != LogLevel::debug || debugEnabled;
    }
    void write(LogLevel level, std::string_view subsystem, std::string_view category,
               std::string_view message) override {
        std::lock_guard lock(mutex_);
        records_.push_back({level, std::string(subsystem), std::string(category), std::string(message)});
    }
    std::vector<Record> records() const {
        std::lock_guard lock(mutex_);
        return records_;
    }

    // Read at each isEnabled call, so a test can turn debug off partway through.
    bool debugEnabled = true;

private:
    mutable std::mutex mutex_;
    std::vector<Record> records_;
};

}  // namespace tandrel::testing
