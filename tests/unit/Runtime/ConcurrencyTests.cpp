/*
 * Stress tests for the runtime pieces that threads share. They cover a callback slot swapped and
 * cleared while two threads call it, a manual main queue fed from four threads, and owner watches
 * copied elsewhere while the owner ends. They also cover guarded posts racing an owner's end, and
 * a worker pool whose idle workers retire and whose shutdown has a time bound. Each test joins its
 * threads before checking anything, and it asserts only what holds under any interleaving, such as
 * an upper bound or a per-thread order.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/CallbackSlot.h"
#include "Runtime/OwnerLifetime.h"
#include "Runtime/ThreadSerialQueue.h"
#include "Runtime/WorkerPool.h"
#include "doubles/Runtime/ManualMainQueue.h"

using namespace tandrel;

// The callers and the swapper race freely, so the exact count cannot be known; calls made while
// the slot is cleared do nothing, which leaves only the upper bound to check.
TEST(CallbackSlotConcurrency, SwappedAndClearedWhileTwoThreadsCallIt) {
    CallbackSlot<void(int)> slot;
    std::atomic<long long> calls{0};
    std::atomic<bool> done{false};
    constexpr int callsPerThread = 1'000'000;
    auto caller = [&] {
        for (int i = 0; i < callsPerThread; ++i) slot(i);
    };
    std::thread swapper([&] {
        long long generation = 0;
        while (!done.load()) {
            auto counter = std::make_shared<std::atomic<long long>>(generation++);
            slot = [&calls, counter](int) { calls.fetch_add(1, std::memory_order_relaxed); };
            // The generation is bumped before this check, so the slot is cleared right after
            // assignments 3, 6, 9 and so on.
            if (generation % 3 == 0) slot.clear();
        }
    });
    std::thread first(caller);
    std::thread second(caller);
    first.join();
    second.join();
    // This is set only after both callers have joined, so the swapper keeps changing the slot for
    // the whole run of calls.
    done = true;
    swapper.join();
    EXPECT_LE(calls.load(), 2LL * callsPerThread);
}

// Each of the four threads posts 10,000 closures before anything runs, and runUntilIdle then runs
// them all on this thread. Each list must therefore read 0 to 9999 in order even though the
// threads' posts interleave, and no lock is needed because only this thread writes the lists.
TEST(ManualMainQueueConcurrency, PostsFromSeveralThreadsKeepEachThreadsOrder) {
    tandrel::testing::ManualMainQueue queue;
    constexpr int perThread = 10'000;
    std::vector<std::vector<int>> seen(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i)
                queue.post([&seen, t, i] { seen[static_cast<std::size_t>(t)].push_back(i); });
        });
    }
    for (auto& thread : threads) thread.join();
    queue.runUntilIdle();
    for (auto& list : seen) {
        ASSERT_EQ(list.size(), static_cast<std::size_t>(perThread));
        for (int i = 0; i < perThread; ++i) ASSERT_EQ(list[static_cast<std::size_t>(i)], i);
    }
}

TEST(OwnerLifetimeConcurrency, WatchesMayBeCopiedAndDroppedOnOtherThreads) {
    auto lifetime = std::make_unique<OwnerLifetime>();
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        // Each watch is taken here, while the lifetime still exists, and then lives only on its
        // own thread.
        threads.emplace_back([watch = lifetime->watch()] {
            for (int copies = 0; copies < 1000; ++copies) {
                auto copy = watch;
                (void)copy.ownerAlive();  // only a hint here: the owner ends meanwhile
            }
        });
    }
    // The lifetime ends at an arbitrary point relative to the threads' loops; the test passes if
    // copying and querying never crash.
    lifetime.reset();
    for (auto& thread : threads) thread.join();
}

// The owner lives on the test's (main) thread and ends while another thread keeps
// posting work for it: none of that work may reach it afterwards.
TEST(GuardedPostConcurrency, AnOwnerEndingWhileAnotherThreadPostsForItIsNotReachedAfterItsEnd) {
    tandrel::testing::ManualMainQueue queue;
    struct Owner {
        OwnerLifetime lifetime;
        int runs = 0;
    };
    auto owner = std::make_unique<Owner>();
    bool ended = false;
    int runsAfterEnd = 0;
    std::atomic<int> posted{0};
    // The raw target is dereferenced inside the work, so the guard must keep every closure from
    // running once the owner is gone.
    std::thread poster([&, watch = owner->lifetime.watch(), target = owner.get()] {
        for (int i = 0; i < 20'000; ++i) {
            queue.post(watch, [&, target] {
                if (ended) ++runsAfterEnd;
                ++target->runs;
            });
            ++posted;
        }
    });
    while (posted < 5'000) queue.runUntilIdle();
    // Drains whatever arrived between the last loop pass and the check below.
    queue.runUntilIdle();
    EXPECT_GT(owner->runs, 0);
    // Nothing runs the queue between the reset and setting the flag, so any closure that sees
    // ended ran after the owner's destruction.
    owner.reset();
    ended = true;
    poster.join();
    // Drains the rest of the 20,000 posts, all of which must now be dropped.
    queue.runUntilIdle();
    EXPECT_EQ(runsAfterEnd, 0);
}

// An owner whose destructor ends its lifetime and then waits for its serial queue: work
// queued for it meanwhile, from its thread or another, is dropped; the rest still runs.
TEST(GuardedPostConcurrency, SerialQueueWorkQueuedBeforeItsOwnerEndedIsDroppedWhenItsTurnComes) {
    ThreadSerialQueue queue("com.orvanta.Tandrel.test");
    OwnerLifetime owner;
    std::promise<void> open;
    // This first task blocks the queue's thread until open is set, so everything below queues
    // behind it.
    queue.async([gate = open.get_future().share()] { gate.wait(); });
    std::vector<std::string> trace;  // written on the queue only
    queue.async(owner, [&] { trace.push_back("owner's"); });
    std::thread other([&, watch = owner.watch()] {
        queue.async(watch, [&] { trace.push_back("owner's, from another thread"); });
        queue.async([&] { trace.push_back("plain, from another thread"); });
    });
    // The join orders the other thread's plain task before the "plain" task posted next.
    other.join();
    queue.async([&] { trace.push_back("plain"); });
    // The owner ends while both guarded tasks are still waiting behind the gate.
    owner.end();
    open.set_value();
    // An empty sync returns only after everything queued before it has run, so the trace is
    // complete when it is read.
    queue.sync([] {});
    EXPECT_EQ(trace, (std::vector<std::string>{"plain, from another thread", "plain"}));
}

namespace {

// Waits on real time for a condition that another thread brings about; the bound only
// keeps a broken build from hanging.
template <class Condition>
bool eventually(Condition condition) {
    // Polls every 2 ms and gives up after 10 s of steady-clock time, returning false.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace

TEST(WorkerPoolConcurrency, IdleWorkersOfABurstEndAndTheNextTaskStillRuns) {
    // The test treats the 20 ms as the idle span after which a worker ends.
    WorkerPool pool(std::chrono::milliseconds(20));
    std::atomic<int> ran{0};
    std::promise<void> release;
    auto released = release.get_future().share();
    for (int i = 0; i < 12; ++i) {
        pool.start([&, released](std::stop_token) {
            released.wait();
            ++ran;
        });
    }
    // All twelve tasks block on one shared future, so the pool must hold a worker for each of them
    // at once.
    EXPECT_EQ(pool.workerCount(), 12u);
    release.set_value();
    // The worker count is streamed so that a timeout shows how many workers remained.
    EXPECT_TRUE(eventually([&] { return ran == 12 && pool.workerCount() == 0; })) << pool.workerCount();

    std::promise<void> again;
    // Once every worker has retired, a new task must still get a thread.
    pool.start([&](std::stop_token) { again.set_value(); });
    EXPECT_EQ(again.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(WorkerPoolConcurrency, ShutdownWaitsForStoppedTasksButNotBeyondItsBound) {
    WorkerPool pool;
    std::promise<void> release;
    auto released = release.get_future().share();
    pool.start([](std::stop_token stop) {
        while (!stop.stop_requested()) std::this_thread::yield();
    });
    EXPECT_TRUE(pool.shutdown(std::chrono::seconds(10)));  // the task honours its stop

    pool.start([released](std::stop_token) { released.wait(); });  // ignores it
    // The task ignores the stop, so a 50 ms shutdown reports false instead of waiting.
    EXPECT_FALSE(pool.shutdown(std::chrono::milliseconds(50)));
    release.set_value();
    // A shutdown that timed out can be called again, and it succeeds once the task ends.
    EXPECT_TRUE(pool.shutdown(std::chrono::seconds(10)));
}
