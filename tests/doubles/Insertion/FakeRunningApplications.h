/*
 * Answers which process is frontmost and looks up running applications from fields the test fills.
 * Activation always succeeds and is only recorded in the journal.
 */
#pragma once

#include <map>

#include "Platform/RunningApplications.h"
#include "doubles/Insertion/InsertionJournal.h"

namespace tandrel::testing {

class FakeRunningApplications final : public RunningApplications {
public:
    std::optional<std::int32_t> frontmostApplication() override { return frontmost; }
    std::optional<RunningApplication> application(std::int32_t processIdentifier) override {
        auto found = running.find(processIdentifier);
        if (found == running.end()) return std::nullopt;
        return found->second;
    }
    bool activate(std::int32_t processIdentifier) override {
        // Logged as "activate <pid>", so a test can check its order against the other doubles'
        // entries.
        if (journal) journal->add("activate " + std::to_string(processIdentifier));
        return true;
    }

    std::optional<std::int32_t> frontmost;
    std::map<std::int32_t, RunningApplication> running;
    InsertionJournal* journal = nullptr;
};

}  // namespace tandrel::testing
