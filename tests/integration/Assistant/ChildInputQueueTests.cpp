#include <gtest/gtest.h>

#include <string>

#include "Linux/Posix/ChildInputQueue.h"

namespace tandrel {
namespace {

using platform::ChildInputQueue;

// A reader that takes a little less than is written, or as much but always one
// write behind, never drains the queue: what is held stays what it has still to read.
TEST(ChildInputQueueTest, ASteadyReaderThatNeverCatchesUpKeepsOnlyWhatItHasNotRead) {
    struct Case {
        const char* label;
        std::size_t lineLength;
        std::size_t readPerRound;
    };
    const Case cases[] = {
        {"reads as much as is written, one line behind", 99, 100},
        {"reads in pieces that cut lines", 99, 37},
        {"reads in pieces larger than a line", 40, 63},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ChildInputQueue queue(1000);
        std::size_t unread = 0;
        std::size_t longestHeld = 0;
        std::string line(c.lineLength, 'x');
        ASSERT_TRUE(queue.push(line));
        unread += c.lineLength + 1;
        for (int round = 0; round < 10000; ++round) {
            if (unread + c.lineLength + 1 <= 600) {
                ASSERT_TRUE(queue.push(line)) << "round " << round;
                unread += c.lineLength + 1;
            }
            auto take = std::min(c.readPerRound, queue.front().size());
            queue.consumed(take);
            unread -= take;
            longestHeld = std::max(longestHeld, queue.heldBytes());
            ASSERT_LE(queue.heldBytes(), unread + c.lineLength + 1) << "round " << round;
        }
        EXPECT_LE(longestHeld, 600u + c.lineLength + 1);
    }
}

TEST(ChildInputQueueTest, BytesComeOutInOrderWithTheirLineFeedsAcrossPartialWrites) {
    ChildInputQueue queue(100);
    ASSERT_TRUE(queue.push("ab"));
    ASSERT_TRUE(queue.push(""));
    ASSERT_TRUE(queue.push("cde"));
    std::string written;
    while (!queue.empty()) {
        auto piece = queue.front().substr(0, 2);
        written += piece;
        queue.consumed(piece.size());
    }
    EXPECT_EQ(written, "ab\n\ncde\n");
    EXPECT_EQ(queue.heldBytes(), 0u);
}

TEST(ChildInputQueueTest, TheLimitCountsEveryHeldByteAndFreesAsLinesAreWritten) {
    ChildInputQueue queue(10);
    EXPECT_FALSE(queue.push(std::string(10, 'a'))) << "with its line feed it passes the limit";
    EXPECT_TRUE(queue.push(std::string(5, 'a')));  // 6 held
    EXPECT_FALSE(queue.push("abcd"));              // 6 + 5 > 10
    queue.consumed(3);                             // the written part of a line is still held
    EXPECT_FALSE(queue.push("abcd"));
    EXPECT_TRUE(queue.push("abc"));  // 6 + 4 = 10
    queue.consumed(3);               // the first line is written and let go: 4 held
    EXPECT_EQ(queue.heldBytes(), 4u);
    EXPECT_TRUE(queue.push("abcde"));
    queue.clear();
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.heldBytes(), 0u);
    EXPECT_TRUE(queue.push(std::string(9, 'a')));
}

}  // namespace
}  // namespace tandrel
