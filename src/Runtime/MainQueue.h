#pragma once

#include <functional>
#include <utility>

#include "Runtime/OwnerLifetime.h"
#include "Runtime/ScheduledWork.h"
#include "Runtime/Time.h"

namespace tandrel {

// The one way onto the main thread. All hops share one FIFO, so work posted earlier
// (from any thread) runs earlier. Delayed work fires in deadline order.
//
// Guarded posts bind the work to an owner that lives on the main thread: the work runs
// only if the owner still exists when its turn comes, and is dropped otherwise. They
// take the same FIFO, and the same deadline order, as unguarded work. Pass the owner's
// `OwnerLifetime` where it cannot end during the post (on its own thread, or under a
// lock that its end waits for); elsewhere pass a watch taken earlier on its thread.
class MainQueue {
public:
    virtual ~MainQueue() = default;

    virtual void post(std::function<void()> work) = 0;
    virtual ScheduledWork postAfter(Duration delay, std::function<void()> work) = 0;
    virtual bool isMainThread() const = 0;
    virtual MonotonicTime now() const = 0;

    void post(const OwnerLifetime& owner, std::function<void()> work) { post(owner.watch(), std::move(work)); }
    void post(const OwnerLifetime::Watch& owner, std::function<void()> work) { post(owner.guarding(std::move(work))); }
    ScheduledWork postAfter(Duration delay, const OwnerLifetime& owner, std::function<void()> work) {
        return postAfter(delay, owner.watch(), std::move(work));
    }
    ScheduledWork postAfter(Duration delay, const OwnerLifetime::Watch& owner, std::function<void()> work) {
        return postAfter(delay, owner.guarding(std::move(work)));
    }
};

}  // namespace tandrel
