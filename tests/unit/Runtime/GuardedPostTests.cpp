/*
 * Checks that guarded work is dropped once its owner has ended by its turn, whether it was posted
 * with the owner's lifetime or with a watch of it. Plain work and work of owners still alive run
 * in one shared FIFO. A single fixture drives the manual main queue's immediate and delayed posts
 * and the manual serial queue's async calls. Each test records names into a trace and compares it
 * with the exact expected sequence.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Runtime/OwnerLifetime.h"
#include "doubles/Runtime/ManualMainQueue.h"
#include "doubles/Runtime/ManualSerialQueue.h"

using namespace tandrel;
using tandrel::testing::ManualMainQueue;
using tandrel::testing::ManualSerialQueue;

namespace {

// Two owners, one of which ends before the queue runs; the trace names what ran.
struct Owners {
    OwnerLifetime staying;
    // Held in an optional so that reset() destroys this lifetime partway through a test.
    std::optional<OwnerLifetime> ending{std::in_place};
    std::vector<std::string> trace;

    // The closure captures this, so the Owners object must outlive every run of the queue.
    std::function<void()> record(std::string name) {
        return [this, name] { trace.push_back(name); };
    }
};

}  // namespace

TEST(GuardedPost, WorkOfAnOwnerThatEndedBeforeItsTurnIsDroppedAndTheOthersKeepOneFifo) {
    ManualMainQueue queue;
    Owners owners;
    // The posts go through the MainQueue base reference, so the guarded overloads under test are
    // the base's.
    MainQueue& main = queue;
    main.post(owners.record("plain"));
    main.post(owners.ending->watch(), owners.record("ended, watch"));
    main.post(owners.staying, owners.record("staying"));
    main.post(*owners.ending, owners.record("ended, lifetime"));
    main.post(owners.staying.watch(), [&] {
        owners.trace.push_back("staying, watch");
        main.post(owners.staying, owners.record("posted meanwhile"));
        main.post(owners.record("plain, posted meanwhile"));
    });
    main.post(owners.record("plain, last"));
    // Both of the ending owner's posts, one by lifetime and one by watch, are queued before it
    // ends and must vanish.
    owners.ending.reset();

    queue.runUntilIdle();
    // The two posts made while the queue was running land behind "plain, last", so work posted
    // during a run goes to the back of the same FIFO.
    EXPECT_EQ(owners.trace, (std::vector<std::string>{"plain", "staying", "staying, watch", "plain, last",
                                                      "posted meanwhile", "plain, posted meanwhile"}));
}

TEST(GuardedPost, DelayedWorkKeepsDeadlineOrderAndIsDroppedWhenItsOwnerEndedOrItWasCancelled) {
    ManualMainQueue queue;
    Owners owners;
    MainQueue& main = queue;
    main.postAfter(milliseconds(100), owners.record("plain"));
    main.postAfter(milliseconds(100), owners.staying, owners.record("staying"));
    main.postAfter(milliseconds(50), *owners.ending, owners.record("ended before its deadline"));
    main.postAfter(milliseconds(100), owners.record("plain, same deadline"));
    main.postAfter(milliseconds(20), owners.staying.watch(), owners.record("staying, watch, earlier"));
    auto cancelled = main.postAfter(milliseconds(30), owners.staying, owners.record("cancelled"));
    // Ticks run by deadline: 20 then 30 (cancelled, dropped) then 40, which ends the owner itself.
    // The post at 50 then finds its owner gone, and the three posts at 100 run in posting order.
    main.postAfter(milliseconds(40), *owners.ending, [&] {
        owners.trace.push_back("ending, before its end");
        owners.ending.reset();
    });
    cancelled.cancel();

    queue.advance(milliseconds(200));
    EXPECT_EQ(owners.trace, (std::vector<std::string>{"staying, watch, earlier", "ending, before its end", "plain",
                                                      "staying", "plain, same deadline"}));
}

TEST(GuardedPost, SerialQueueWorkOfAnEndedOwnerIsDroppedInTheSameFifo) {
    ManualSerialQueue queue;
    Owners owners;
    SerialQueue& serial = queue;
    serial.async(owners.record("plain"));
    serial.async(*owners.ending, owners.record("ended, lifetime"));
    serial.async(owners.staying, owners.record("staying"));
    serial.async(owners.ending->watch(), owners.record("ended, watch"));
    serial.async(owners.staying.watch(), owners.record("staying, watch"));
    serial.async(owners.record("plain, last"));
    owners.ending.reset();

    queue.runAll();
    EXPECT_EQ(owners.trace, (std::vector<std::string>{"plain", "staying", "staying, watch", "plain, last"}));
}
