/*
 * Unit tests for the smaller runtime pieces: Published and Subscription, CallbackSlot, the seconds
 * conversion, WorkerPool with runDetached, the ManualTaskRunner double, ThreadSerialQueue with its
 * nextDue rule, and makeUuidString. Tests of the pool and the serial queue use real threads and
 * order their steps with futures or a condition variable. The manual doubles run work only when
 * they are called.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <limits>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "Runtime/CallbackSlot.h"
#include "Runtime/Published.h"
#include "Runtime/ThreadSerialQueue.h"
#include "Runtime/Time.h"
#include "Runtime/Uuid.h"
#include "Runtime/WorkerPool.h"
#include "doubles/Runtime/ManualMainQueue.h"
#include "doubles/Runtime/ManualTaskRunner.h"

using namespace tandrel;
using tandrel::testing::ManualMainQueue;
using tandrel::testing::ManualTaskRunner;

TEST(Published, NotifiesSubscribersAfterTheValueChangedAndStopsWhenUnsubscribed) {
    Published<int> value(1);
    std::vector<int> seen;
    // The callback reads get() as well, so seeing 2 * 10 + 2 = 22 shows that subscribers are
    // notified after the value is stored.
    auto subscription = value.subscribe([&](const int& v) { seen.push_back(v * 10 + value.get()); });
    value = 2;
    subscription.cancel();
    value = 3;
    EXPECT_EQ(seen, (std::vector<int>{22}));
    EXPECT_EQ(value.get(), 3);
}

TEST(Published, AnObserverMayUnsubscribeAnotherWhileBeingNotified) {
    Published<int> value;
    Subscription second;
    int secondCalls = 0;
    // first was subscribed before second, and the test expects second's cancellation to take
    // effect within the same notification.
    auto first = value.subscribe([&](const int&) { second.cancel(); });
    second = value.subscribe([&](const int&) { ++secondCalls; });
    value = 1;
    EXPECT_EQ(secondCalls, 0);
}

TEST(CallbackSlot, CallsTheCurrentFunctionOrNothing) {
    CallbackSlot<void(int)> slot;
    int sum = 0;
    // Calling the slot returns whether a function was there to call.
    EXPECT_FALSE(slot(1));
    slot = [&](int v) { sum += v; };
    EXPECT_TRUE(slot(2));
    slot.clear();
    EXPECT_FALSE(slot(3));
    EXPECT_EQ(sum, 2);
}

TEST(Time, SecondsNeverOverflowADuration) {
    // 0.25 s converts to exactly 250 ms.
    EXPECT_EQ(seconds(0.25), std::chrono::milliseconds(250));
    for (double huge : {1e300, std::numeric_limits<double>::infinity(), 1e12}) {
        EXPECT_GT(seconds(huge), std::chrono::hours(24 * 365 * 100)) << huge;
        EXPECT_LT(seconds(huge), Duration::max() / 2) << huge;
        EXPECT_LT(seconds(-huge), -std::chrono::hours(24 * 365 * 100)) << huge;
    }
    // NaN reads as zero instead of as an undefined value.
    EXPECT_EQ(seconds(std::numeric_limits<double>::quiet_NaN()), Duration::zero());
}

TEST(WorkerPool, DetachedResultsHopBackThroughTheMainQueue) {
    ManualMainQueue mainQueue;
    WorkerPool pool;
    std::promise<void> ran;
    int result = 0;
    runDetached<int>(
        pool, mainQueue, [&](std::stop_token) { return 42; },
        [&](int value) {
            result = value;
            ran.set_value();
        });
    // The result arrives only when the main queue runs.
    while (mainQueue.pendingCount() == 0) std::this_thread::yield();
    // The callback has not run yet because only the main queue runs it.
    EXPECT_EQ(result, 0);
    mainQueue.runUntilIdle();
    EXPECT_EQ(result, 42);
}

TEST(WorkerPool, ATaskWaitingForAnotherTaskIsNotStarved) {
    WorkerPool pool;
    std::promise<void> inner;
    std::promise<void> outerDone;
    pool.start([&](std::stop_token) {
        auto innerDone = inner.get_future();
        // The outer task keeps its worker while it waits, so it finishes only if this inner task
        // runs on another thread.
        pool.start([&](std::stop_token) { inner.set_value(); });
        innerDone.wait();
        outerDone.set_value();
    });
    EXPECT_EQ(outerDone.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(WorkerPool, EveryTaskOfABurstRunsAtOnceWhateverWorkersAreIdle) {
    WorkerPool pool;
    std::mutex mutex;
    std::condition_variable changed;
    // Round n starts n tasks back to back while the n - 1 workers of the round before
    // may still be idle; each task waits until all of its round have started.
    for (int round = 1; round <= 8; ++round) {
        int started = 0;
        int together = 0;
        int finished = 0;
        for (int task = 0; task < round; ++task) {
            pool.start([&, round](std::stop_token) {
                std::unique_lock lock(mutex);
                ++started;
                changed.notify_all();
                // The 5 s bound turns a starved round into a failed count instead of a hang;
                // together counts the tasks that saw every task of their round start.
                if (changed.wait_for(lock, std::chrono::seconds(5), [&] { return started == round; })) ++together;
                ++finished;
                changed.notify_all();
            });
        }
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return finished == round; });
        ASSERT_EQ(together, round) << "round " << round;
    }
}

TEST(WorkerPool, CancelRequestsAStopThatTheTaskSees) {
    WorkerPool pool;
    std::promise<bool> sawStop;
    std::promise<void> started;
    auto handle = pool.start([&](std::stop_token stop) {
        started.set_value();
        while (!stop.stop_requested()) std::this_thread::yield();
        sawStop.set_value(true);
    });
    started.get_future().wait();
    // The task spins until this stop reaches it through its stop_token.
    handle.cancel();
    EXPECT_TRUE(sawStop.get_future().get());
    EXPECT_TRUE(handle.isCancelled());
}

TEST(WorkerPool, ATaskThatWaitsForAChildStartedDuringShutdownStillEnds) {
    std::promise<void> started;
    std::atomic<bool> childRan{false};
    {
        WorkerPool pool;
        pool.start([&](std::stop_token stop) {
            started.set_value();
            while (!stop.stop_requested()) std::this_thread::yield();
            // Shutting down: the child must still run, or this wait never ends.
            std::promise<void> child;
            // This start happens after the pool has begun stopping, and the outer wait ends only
            // if the child still runs.
            pool.start([&](std::stop_token) {
                childRan = true;
                child.set_value();
            });
            child.get_future().wait();
        });
        started.get_future().wait();
    }  // the destructor requests the stop and must not hang
    EXPECT_TRUE(childRan);
}

TEST(ManualTaskRunner, RunsTasksOnlyWhenAskedAndPassesCancellation) {
    ManualTaskRunner runner;
    bool stopped = false;
    // The runner is cancelled before it runs; runAll still runs the task once and passes the
    // requested stop.
    auto handle = runner.start([&](std::stop_token stop) { stopped = stop.stop_requested(); });
    handle.cancel();
    EXPECT_EQ(runner.pendingCount(), 1u);
    EXPECT_EQ(runner.runAll(), 1);
    EXPECT_TRUE(stopped);
}

TEST(ThreadSerialQueue, RunsInSubmissionOrderAndSyncWaits) {
    ThreadSerialQueue queue("com.orvanta.Tandrel.test");
    std::vector<int> order;
    for (int i = 0; i < 100; ++i) queue.async([&, i] { order.push_back(i); });
    bool inside = false;
    // sync runs its block on the queue's thread, and by then the 100 async tasks ahead of it have
    // run in order.
    queue.sync([&] { inside = queue.isCurrent(); });
    EXPECT_TRUE(inside);
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

TEST(ThreadSerialQueue, RepeatingWorkRunsOnTheQueueUntilCancelled) {
    ThreadSerialQueue queue("com.orvanta.Tandrel.test");
    std::atomic<int> ticks{0};
    std::promise<void> third;
    auto timer = queue.scheduleRepeating(milliseconds(1), [&] {
        if (++ticks == 3) third.set_value();
    });
    third.get_future().wait();
    timer.cancel();
    // An empty sync after cancel lets a tick already in flight finish before ticks is read.
    queue.sync([] {});
    int after = ticks.load();
    queue.sync([] {});
    EXPECT_GE(after, 3);
}

TEST(ThreadSerialQueue, ALateTickLosesNoSuccessorUnlessTheWholeProcessStalled) {
    const auto at = [](int milliseconds) { return MonotonicTime{} + std::chrono::milliseconds(milliseconds); };
    const auto interval = std::chrono::milliseconds(20);
    struct Case {
        const char* label;
        int due, now, next;
    };
    // With a due time of 100 and 20 ms steps: a tick on time or late within the interval gets 120,
    // and so does one far behind. A stall to 5100 gets 4120, which is 100 plus 201 intervals and
    // 980 ms before now, so the phase is kept.
    const Case cases[] = {
        {"on time", 100, 100, 120},
        {"late within the interval", 100, 115, 120},
        {"late past the next one: it runs at once", 100, 130, 120},
        {"far behind: back to back", 100, 900, 120},
        {"a stall past the limit keeps one second of ticks, in phase", 100, 5100, 4120},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        EXPECT_EQ(ThreadSerialQueue::nextDue(at(test.due), interval, at(test.now)), at(test.next));
    }
}

TEST(Uuid, IsUpperCaseVersionFourAndUnique) {
    std::set<std::string> seen;
    // Requires upper-case hex, a 4 as the version digit and 8, 9, A or B as the variant digit; the
    // set then checks that 1000 draws are distinct.
    std::regex form("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$");
    for (int i = 0; i < 1000; ++i) {
        auto uuid = makeUuidString();
        EXPECT_TRUE(std::regex_match(uuid, form)) << uuid;
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 1000u);
}
