#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Runtime/OwnerLifetime.h"

namespace tandrel {

// The cleaned text, or the error's description.
struct TranscriptCleanupOutcome {
    std::optional<std::string> cleanedText;
    std::string errorDescription;
};
// Stops a running cleanup (its agent ends); a completion that still comes is ignored.
using TranscriptCleanupCancel = std::function<void()>;
// Starts one AI cleanup of `transcript` with the background context; `completion`
// runs later on the main thread, once.
using TranscriptCleanup =
    std::function<TranscriptCleanupCancel(const std::string& transcript, const std::string& additionalContext,
                                          std::function<void(TranscriptCleanupOutcome)> completion)>;

// One AI cleanup at a time: hands the outcome on only while that cleanup is still the
// current one (not cancelled, not replaced, the owner alive), and is no longer running
// when it does. Cancels a running cleanup when destroyed. Main thread only.
class CurrentTranscriptCleanup {
public:
    CurrentTranscriptCleanup() = default;
    ~CurrentTranscriptCleanup();
    CurrentTranscriptCleanup(const CurrentTranscriptCleanup&) = delete;
    CurrentTranscriptCleanup& operator=(const CurrentTranscriptCleanup&) = delete;

    bool isRunning() const { return task_.has_value(); }
    void start(const TranscriptCleanup& cleanup, const std::string& transcript, const std::string& context,
               std::function<void(const TranscriptCleanupOutcome&)> finished);
    void cancel();

private:
    struct Task {
        std::uint64_t number;
        TranscriptCleanupCancel cancel;
    };
    std::optional<Task> task_;
    std::uint64_t nextNumber_ = 1;
    OwnerLifetime lifetime_;  // watched by completions
};

}  // namespace tandrel
