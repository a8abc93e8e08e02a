#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Runtime/CallbackSlot.h"
#include "Runtime/OwnerLifetime.h"
#include "doubles/Runtime/ManualMainQueue.h"

using namespace tandrel;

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
            if (generation % 3 == 0) slot.clear();
        }
    });
    std::thread first(caller);
    std::thread second(caller);
    first.join();
    second.join();
    done = true;
    swapper.join();
    EXPECT_LE(calls.load(), 2LL * callsPerThread);
}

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
        threads.emplace_back([watch = lifetime->watch()] {
            for (int copies = 0; copies < 1000; ++copies) {
                auto copy = watch;
                (void)copy.ownerAlive();  // only a hint here: the owner ends meanwhile
            }
        });
    }
    lifetime.reset();
    for (auto& thread : threads) thread.join();
}
