#pragma once

#include <functional>

#include "Runtime/ScheduledWork.h"
#include "Runtime/Time.h"

namespace tandrel {

// A labelled FIFO of work run one item at a time on its own thread.
class SerialQueue {
public:
    virtual ~SerialQueue() = default;

    virtual void async(std::function<void()> work) = 0;
    // Runs `work` on the queue and waits for it; inline when already on the queue.
    virtual void sync(const std::function<void()>& work) = 0;
    virtual ScheduledWork scheduleRepeating(Duration interval, std::function<void()> work) = 0;
    virtual bool isCurrent() const = 0;
};

}  // namespace tandrel
