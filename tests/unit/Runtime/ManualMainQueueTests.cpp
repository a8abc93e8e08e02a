#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/RepeatingTimer.h"
#include "doubles/Runtime/ManualMainQueue.h"

using namespace tandrel;
using tandrel::testing::ManualMainQueue;

TEST(ManualMainQueue, RunsPostedWorkInFifoOrderIncludingWorkPostedMeanwhile) {
    ManualMainQueue queue;
    std::vector<std::string> trace;
    queue.post([&] {
        trace.push_back("a");
        queue.post([&] { trace.push_back("c"); });
    });
    queue.post([&] { trace.push_back("b"); });
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(queue.runUntilIdle(), 3);
    EXPECT_EQ(trace, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(ManualMainQueue, FiresDelayedWorkInDeadlineOrderWithVirtualTime) {
    ManualMainQueue queue;
    std::vector<std::string> trace;
    auto start = queue.now();
    auto stamp = [&](const std::string& name) {
        return [&, name] {
            trace.push_back(
                name + "@" +
                std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(queue.now() - start).count()));
        };
    };
    queue.postAfter(milliseconds(300), stamp("late"));
    queue.postAfter(milliseconds(100), stamp("early"));
    queue.postAfter(milliseconds(100), stamp("early-second"));
    queue.postAfter(milliseconds(100), [&] { queue.postAfter(milliseconds(50), stamp("chained")); });

    queue.advance(milliseconds(99));
    EXPECT_TRUE(trace.empty());
    queue.advance(milliseconds(400));
    EXPECT_EQ(trace, (std::vector<std::string>{"early@100", "early-second@100", "chained@150", "late@300"}));
    EXPECT_EQ(queue.now() - start, milliseconds(499));
}

TEST(ManualMainQueue, CancelledDelayedWorkNeverRuns) {
    ManualMainQueue queue;
    int fired = 0;
    auto work = queue.postAfter(milliseconds(10), [&] { ++fired; });
    auto other = queue.postAfter(milliseconds(20), [&] { ++fired; });
    work.cancel();
    EXPECT_EQ(queue.delayedCount(), 1u);
    queue.advance(milliseconds(30));
    EXPECT_EQ(fired, 1);
    other.cancel();  // after it ran: harmless
}

TEST(RepeatingTimer, TicksEveryIntervalUntilStopped) {
    ManualMainQueue queue;
    RepeatingTimer timer(queue);
    int ticks = 0;
    timer.start(milliseconds(16), [&] {
        if (++ticks == 3) timer.stop();
    });
    queue.advance(milliseconds(1000));
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(timer.isRunning());
}
