#pragma once

#include <mutex>

namespace tandrel {

// The live-activity flag the dictation path asks on every shortcut press. Only live
// transcription writes it; until that exists it stays false.
class LiveTranscriptCoordinator {
public:
    static bool isLiveTranscriptionActive() {
        std::lock_guard lock(activityLock());
        return activeSnapshot();
    }

    static void setLiveTranscriptionActive(bool active) {
        std::lock_guard lock(activityLock());
        activeSnapshot() = active;
    }

private:
    static std::mutex& activityLock() {
        static std::mutex lock;
        return lock;
    }
    static bool& activeSnapshot() {
        static bool active = false;
        return active;
    }
};

}  // namespace tandrel
