/*
 * Stands in for sleeping: it returns at once, keeps every requested duration, and logs each one to
 * the journal in whole milliseconds, truncated by duration_cast.
 */
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "Platform/Sleeper.h"
#include "doubles/Insertion/InsertionJournal.h"

namespace tandrel::testing {

// Returns at once and remembers each wait.
class RecordingSleeper final : public Sleeper {
public:
    void sleep(Duration duration) override {
        waits.push_back(duration);
        if (journal) {
            journal->add("sleep " +
                         std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()) +
                         "ms");
        }
    }

    Duration total() const {
        // Zero when no waits were requested.
        Duration sum{0};
        for (auto wait : waits) sum += wait;
        return sum;
    }

    std::vector<Duration> waits;
    InsertionJournal* journal = nullptr;
};

}  // namespace tandrel::testing
