#pragma once

#include <functional>
#include <utility>

#include "Runtime/OwnerLifetime.h"
#include "Runtime/ScheduledWork.h"
#include "Runtime/Time.h"

namespace tandrel {

// A labelled FIFO of work run one item at a time on its own thread.
//
// A guarded `async` binds the work to an owner: it runs only if the owner still exists
// when its turn comes, in the same FIFO as unguarded work. The owner is asked on the
// queue's thread, so the answer holds for an owner that ends there, or that ends its
// lifetime and then waits for the queue (`sync`), as a destructor does; work the queue
// began before the end may run until then. The lifetime or a watch, as for MainQueue.
class SerialQueue {
public:
    virtual ~SerialQueue() = default;

    virtual void async(std::function<void()> work) = 0;
    // Runs `work` on the queue and waits for it; inline when already on the queue.
    virtual void sync(const std::function<void()>& work) = 0;
    virtual ScheduledWork scheduleRepeating(Duration interval, std::function<void()> work) = 0;
    virtual bool isCurrent() const = 0;

    void async(const OwnerLifetime& owner, std::function<void()> work) { async(owner.watch(), std::move(work)); }
    void async(const OwnerLifetime::Watch& owner, std::function<void()> work) {
        async(owner.guarding(std::move(work)));
    }
};

}  // namespace tandrel
