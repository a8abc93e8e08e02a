/*
 * Exercises the manual main queue double and the RepeatingTimer it drives. The tests cover FIFO
 * draining with a returned count, delayed work on a virtual clock, cancellation, and the timer's
 * shared beats and late-tick handling. Time moves only through advance or the clock's own advance,
 * so every deadline and tick instant is exact and is compared in milliseconds from the queue's
 * start.
 */
#include <gtest/gtest.h>

#include <algorithm>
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
    // Posting only queues work; nothing runs until the queue is driven.
    EXPECT_TRUE(trace.empty());
    // The count includes "c", which was posted during the run.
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
    // This closure runs at 100 and posts "chained" for 150, which still fires within the same
    // advance and before "late".
    queue.postAfter(milliseconds(100), [&] { queue.postAfter(milliseconds(50), stamp("chained")); });

    // At 99 ms even the earliest deadline, 100, has not come.
    queue.advance(milliseconds(99));
    EXPECT_TRUE(trace.empty());
    queue.advance(milliseconds(400));
    EXPECT_EQ(trace, (std::vector<std::string>{"early@100", "early-second@100", "chained@150", "late@300"}));
    // The two advances add up to 99 + 400 = 499 ms, even though the last work ran at 300.
    EXPECT_EQ(queue.now() - start, milliseconds(499));
}

TEST(ManualMainQueue, CancelledDelayedWorkNeverRuns) {
    ManualMainQueue queue;
    int fired = 0;
    auto work = queue.postAfter(milliseconds(10), [&] { ++fired; });
    auto other = queue.postAfter(milliseconds(20), [&] { ++fired; });
    work.cancel();
    // The cancelled item no longer counts as delayed work.
    EXPECT_EQ(queue.delayedCount(), 1u);
    queue.advance(milliseconds(30));
    EXPECT_EQ(fired, 1);
    other.cancel();  // after it ran: harmless
}

TEST(RepeatingTimer, TicksEveryIntervalUntilStopped) {
    ManualMainQueue queue;
    RepeatingTimer timer(queue);
    int ticks = 0;
    // Stopping inside the third tick at 48 ms leaves 3 ticks, where 1000 ms would otherwise hold
    // 62.
    timer.start(milliseconds(16), [&] {
        if (++ticks == 3) timer.stop();
    });
    queue.advance(milliseconds(1000));
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(timer.isRunning());
}

// The indicator's frames, the level smoothing and the tray pulse start at different
// moments; their ticks must still fall on the same instants, or each wakes the program.
TEST(RepeatingTimer, TimersOfOneIntervalOrItsMultiplesTickAtTheSameInstants) {
    ManualMainQueue queue;
    auto start = queue.now();
    auto ticksOf = [&](RepeatingTimer& timer, Duration interval, std::vector<Duration>& ticks) {
        timer.start(interval, [&] { ticks.push_back(queue.now() - start); });
    };
    std::vector<Duration> frames, smoothing, pulse;
    RepeatingTimer frameTimer(queue), smoothingTimer(queue), pulseTimer(queue);
    ticksOf(frameTimer, milliseconds(16), frames);
    queue.advance(milliseconds(5));
    // This timer starts 5 ms after the frame timer, yet the test expects its first tick at 16, on
    // the frame timer's beat.
    ticksOf(smoothingTimer, milliseconds(16), smoothing);
    queue.advance(milliseconds(27));
    // Starts at 32 ms with a 48 ms interval; each of its ticks must coincide with one of the 16 ms
    // frame ticks.
    ticksOf(pulseTimer, milliseconds(48), pulse);
    queue.advance(milliseconds(500));

    ASSERT_GE(frames.size(), 30u);
    EXPECT_EQ(frames.front(), milliseconds(16)) << "the first tick comes one interval after the start";
    EXPECT_EQ(smoothing.front(), milliseconds(16)) << "a later timer joins the next beat";
    EXPECT_EQ(smoothing, frames);
    ASSERT_GE(pulse.size(), 9u);
    for (auto tick : pulse) {
        EXPECT_NE(std::find(frames.begin(), frames.end(), tick), frames.end()) << tick.count();
    }
    for (std::size_t i = 1; i < frames.size(); ++i) EXPECT_EQ(frames[i] - frames[i - 1], milliseconds(16));
}

// A main thread held up for longer than an interval gets the next beat, not a burst of
// the ticks it missed.
TEST(RepeatingTimer, ALateTickSkipsTheBeatsItMissed) {
    ManualMainQueue queue;
    auto start = queue.now();
    std::vector<Duration> ticks;
    RepeatingTimer timer(queue);
    timer.start(milliseconds(16), [&] {
        ticks.push_back(queue.now() - start);
        // Advancing the clock itself, rather than the queue, makes the second tick appear to take
        // 40 ms without running any other work; the size check makes this happen once.
        if (ticks.size() == 2) queue.clock().advance(milliseconds(40));  // a slow tick
    });
    queue.advance(milliseconds(100));
    // the beat due at 48 runs at 72, once; then the beats at 80 and 96
    EXPECT_EQ(ticks, (std::vector<Duration>{milliseconds(16), milliseconds(32), milliseconds(72), milliseconds(80),
                                            milliseconds(96)}));
}

