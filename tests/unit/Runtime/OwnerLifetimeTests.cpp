/*
 * Tests OwnerLifetime and its Watch. A default watch sees no owner, copies agree with each other,
 * and both end() and destruction turn every watch dead. A Counter shaped like the program's owners
 * touches itself only after checking the watch captured in its posted closure.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Runtime/OwnerLifetime.h"
#include "doubles/Runtime/ManualMainQueue.h"

using namespace tandrel;
using tandrel::testing::ManualMainQueue;

namespace {

// An owner in the shape the program uses: it posts work that reaches back into it.
class Counter {
public:
    explicit Counter(MainQueue& queue) : queue_(queue) {}
    void incrementLater() {
        // The watch is captured by value so that the check still works after the Counter is freed;
        // this is dereferenced only when the owner is alive.
        queue_.post([this, watch = lifetime_.watch()] {
            if (watch.ownerAlive()) ++count;
        });
    }
    int count = 0;

private:
    MainQueue& queue_;
    OwnerLifetime lifetime_;
};

}  // namespace

TEST(OwnerLifetime, WatchesSeeTheOwnerUntilItIsDestroyedAndCopiesAgree) {
    OwnerLifetime::Watch watch;
    EXPECT_FALSE(watch.ownerAlive()) << "a watch of nothing sees no owner";
    OwnerLifetime::Watch copy;
    {
        OwnerLifetime lifetime;
        watch = lifetime.watch();
        copy = watch;
        EXPECT_TRUE(watch.ownerAlive());
        EXPECT_TRUE(copy.ownerAlive());
    }
    EXPECT_FALSE(watch.ownerAlive());
    EXPECT_FALSE(copy.ownerAlive());
}

TEST(OwnerLifetime, EndingItEarlyTurnsEveryWatchDeadIncludingOnesTakenAfter) {
    OwnerLifetime lifetime;
    auto before = lifetime.watch();
    lifetime.end();
    EXPECT_FALSE(before.ownerAlive());
    // A watch taken after end() is dead from the start.
    EXPECT_FALSE(lifetime.watch().ownerAlive());
}

TEST(OwnerLifetime, PostedWorkOfADestroyedOwnerDoesNothing) {
    ManualMainQueue queue;
    auto kept = std::make_unique<Counter>(queue);
    auto destroyed = std::make_unique<Counter>(queue);
    kept->incrementLater();
    destroyed->incrementLater();
    destroyed.reset();
    // The queue runs both closures, since these posts are plain; only the watch check inside keeps
    // the freed counter untouched.
    EXPECT_EQ(queue.runUntilIdle(), 2);  // would touch freed memory without the watch (ASan)
    EXPECT_EQ(kept->count, 1);
}
