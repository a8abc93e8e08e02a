#include "UI/CurrentTranscriptCleanup.h"

#include <utility>

namespace tandrel {

CurrentTranscriptCleanup::~CurrentTranscriptCleanup() {
    lifetime_.end();
    cancel();
}

void CurrentTranscriptCleanup::start(const TranscriptCleanup& cleanup, const std::string& transcript,
                                     const std::string& context,
                                     std::function<void(const TranscriptCleanupOutcome&)> finished) {
    const auto number = nextNumber_++;
    // Stored before the cleanup starts, so that a completion that comes at once finds
    // its task; one of a cancelled or replaced cleanup finds another number (or none).
    task_ = Task{.number = number, .cancel = nullptr};
    auto cancelRun =
        cleanup(transcript, context,
                lifetime_.guard([this, number, finished = std::move(finished)](TranscriptCleanupOutcome outcome) {
                    if (!task_ || task_->number != number) return;
                    task_.reset();
                    finished(outcome);
                }));
    if (task_ && task_->number == number) task_->cancel = std::move(cancelRun);
}

void CurrentTranscriptCleanup::cancel() {
    if (auto task = std::exchange(task_, std::nullopt); task && task->cancel) task->cancel();
}

}  // namespace tandrel
