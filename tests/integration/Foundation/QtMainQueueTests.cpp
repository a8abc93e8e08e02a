#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <mutex>
#include <thread>
#include <vector>

#include "Linux/Qt/QtMainQueue.h"

using namespace tandrel;

TEST(QtMainQueue, KeepsOneFifoForPostsFromSeveralThreads) {
    int argc = 1;
    char name[] = "qt_main_queue_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    platform::QtMainQueue queue;

    // Each post takes a sequence number under the same lock, so the global posting
    // order is known; the main thread must run them in exactly that order.
    std::mutex postLock;
    int nextSequence = 0;
    std::vector<int> ran;
    std::vector<bool> onMain;
    constexpr int perThread = 5000;
    auto poster = [&] {
        for (int i = 0; i < perThread; ++i) {
            std::lock_guard lock(postLock);
            int sequence = nextSequence++;
            queue.post([&, sequence] {
                ran.push_back(sequence);
                onMain.push_back(queue.isMainThread());
            });
        }
    };
    std::thread first(poster);
    std::thread second(poster);
    first.join();
    second.join();

    // Deadlines far apart: starting the posting thread may take tens of milliseconds
    // on a loaded machine, and the order asserted is that of the deadlines.
    std::vector<std::string> delayed;
    queue.postAfter(milliseconds(300), [&] { delayed.push_back("300"); });
    auto cancelled = queue.postAfter(milliseconds(10), [&] { delayed.push_back("cancelled"); });
    std::thread([&] { queue.postAfter(milliseconds(20), [&] { delayed.push_back("20"); }); }).join();
    cancelled.cancel();
    queue.postAfter(milliseconds(350), [] { QCoreApplication::quit(); });
    QCoreApplication::exec();

    ASSERT_EQ(ran.size(), 2u * perThread);
    for (std::size_t i = 0; i < ran.size(); ++i) ASSERT_EQ(ran[i], static_cast<int>(i));
    EXPECT_TRUE(std::all_of(onMain.begin(), onMain.end(), [](bool b) { return b; }));
    EXPECT_EQ(delayed, (std::vector<std::string>{"20", "300"}));
}
