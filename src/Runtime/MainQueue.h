#pragma once

#include <functional>

#include "Runtime/ScheduledWork.h"
#include "Runtime/Time.h"

namespace tandrel {

// The one way onto the main thread. All hops share one FIFO, so work posted earlier
// (from any thread) runs earlier. Delayed work fires in deadline order.
class MainQueue {
public:
    virtual ~MainQueue() = default;

    virtual void post(std::function<void()> work) = 0;
    virtual ScheduledWork postAfter(Duration delay, std::function<void()> work) = 0;
    virtual bool isMainThread() const = 0;
    virtual MonotonicTime now() const = 0;
};

}  // namespace tandrel
