#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "doubles/Runtime/ManualMainQueue.h"

namespace tandrel::testing {

// Runs what real threads post to the manual main queue until `done` holds or the
// real-time limit passes; returns whether it holds.
inline bool pumpUntil(ManualMainQueue& queue, const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        queue.runUntilIdle();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace tandrel::testing
