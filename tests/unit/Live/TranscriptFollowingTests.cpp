/*
 * Tests TranscriptFollowing, which keeps the transcript view at its end while following. It pauses
 * when the user scrolls away or puts a caret inside the committed text. Its scrolls and its writes
 * to the published flag wait for the next turn of a manually run main queue, which tests drain
 * with runUntilIdle. Setting the flag from outside resumes or pauses following at once.
 */
#include <gtest/gtest.h>

#include "Live/TranscriptFollowing.h"
#include "doubles/Runtime/ManualMainQueue.h"

using namespace tandrel;
using namespace tandrel::testing;

namespace {

// A text view whose scroll to the end moves its visible area, which it reports at
// once, as a real scroll area does.
struct FakeTextView : TranscriptFollowView {
    // Set after construction so scrollToEnd can report back; while null, nothing is reported.
    TranscriptFollowing* following = nullptr;
    int scrolls = 0;
    int focusDrops = 0;
    void scrollToEnd() override {
        ++scrolls;
        if (following) following->scrolled(false);  // still moving when the bounds change
    }
    void clearFocus() override { ++focusDrops; }
};

struct FollowingFixture : ::testing::Test {
    ManualMainQueue queue;
    FakeTextView view;
    Published<bool> isFollowing{true};
    TranscriptFollowing following{queue, view, isFollowing};

    // The view needs the controller it reports to, and that is built after it.
    FollowingFixture() { view.following = &following; }
};

TEST_F(FollowingFixture, NewTextScrollsOneTurnLaterAndThatScrollNeverPauses) {
    following.textsApplied();
    EXPECT_EQ(view.scrolls, 0);
    // A not-at-bottom report while a scroll is pending, and the report from the deferred scroll
    // itself, are taken as the view catching up, not as the user scrolling away.
    following.scrolled(false);  // bounds change before the deferred scroll
    queue.runUntilIdle();
    EXPECT_EQ(view.scrolls, 1);
    EXPECT_TRUE(following.isFollowing());
    EXPECT_TRUE(isFollowing.get());
}

TEST_F(FollowingFixture, ScrollingAwayPausesAndTheFlagFollowsOneTurnLater) {
    following.scrolled(true);
    EXPECT_TRUE(following.isFollowing()) << "within 12 points of the bottom";
    following.scrolled(false);
    EXPECT_FALSE(following.isFollowing());
    EXPECT_TRUE(isFollowing.get()) << "written a turn later";
    queue.runUntilIdle();
    EXPECT_FALSE(isFollowing.get());
    // New text while paused schedules no scroll.
    following.textsApplied();
    queue.runUntilIdle();
    EXPECT_EQ(view.scrolls, 0) << "paused: no scrolling";
}

TEST(TranscriptFollowingSelection, InsideTheCommittedTextOfTheFocusedViewPauses) {
    struct Case {
        TextRange selection;
        bool focused;
        bool pauses;
    };
    // The committed text is 12 long. A caret at 3 or a range from 0 of length 11 pauses. A caret
    // at 12, a range from 10 crossing the end, a caret at 14, or any selection in an unfocused
    // view does not.
    const Case cases[] = {
        {{.location = 3, .length = 0}, true, true},   {{.location = 0, .length = 11}, true, true},
        {{.location = 12, .length = 0}, true, false},  // caret at the committed end
        {{.location = 10, .length = 4}, true, false},  // reaches into the tail
        {{.location = 14, .length = 0}, true, false},  // inside the provisional text
        {{.location = 3, .length = 0}, false, false},  // not focused
    };
    for (const auto& c : cases) {
        ManualMainQueue queue;
        FakeTextView view;
        Published<bool> flag{true};
        TranscriptFollowing following{queue, view, flag};
        following.selectionChanged(c.selection, 12, c.focused);
        queue.runUntilIdle();
        EXPECT_EQ(!flag.get(), c.pauses) << c.selection.location << "+" << c.selection.length;
    }
}

TEST_F(FollowingFixture, EscapeResumesOnlyWhilePaused) {
    EXPECT_FALSE(following.escapePressed()) << "passed on to the text view while following";
    following.scrolled(false);
    queue.runUntilIdle();
    ASSERT_FALSE(isFollowing.get());
    // Escape while paused resumes, drops the view's focus so its caret stops pausing, and scrolls
    // one turn later.
    EXPECT_TRUE(following.escapePressed());
    EXPECT_TRUE(isFollowing.get()) << "written at once";
    EXPECT_EQ(view.focusDrops, 1);
    queue.runUntilIdle();
    EXPECT_EQ(view.scrolls, 1);
    EXPECT_TRUE(following.isFollowing());
}

TEST_F(FollowingFixture, TheResumeButtonAndAClearSetTheFlag) {
    following.selectionChanged({.location = 1, .length = 0}, 12, true);
    queue.runUntilIdle();
    ASSERT_FALSE(isFollowing.get());
    // Setting the flag from outside resumes just as Escape does, focus drop included; clearing it
    // pauses.
    isFollowing.set(true);
    EXPECT_TRUE(following.isFollowing());
    EXPECT_EQ(view.focusDrops, 1) << "the caret no longer pauses following";
    queue.runUntilIdle();
    EXPECT_EQ(view.scrolls, 1);
    isFollowing.set(false);
    EXPECT_FALSE(following.isFollowing());
}

TEST_F(FollowingFixture, DeferredWorkIsDroppedOnceFollowingIsGone) {
    // Both kinds of deferred work are queued, then the controller is destroyed before the queue
    // runs; none of it may reach the view.
    auto flag = std::make_unique<Published<bool>>(true);
    auto gone = std::make_unique<TranscriptFollowing>(queue, view, *flag);
    gone->textsApplied();
    gone->scrolled(true);
    gone.reset();
    queue.runUntilIdle();
    EXPECT_EQ(view.scrolls, 0);
}

TEST(TranscriptFollowingBottom, WithinTwelvePoints) {
    // The first value may exceed the second by at most 12, so 12.5 over is too far, while any
    // smaller first value counts.
    EXPECT_TRUE(TranscriptFollowing::isAtBottom(512, 500));
    EXPECT_FALSE(TranscriptFollowing::isAtBottom(512.5, 500));
    EXPECT_TRUE(TranscriptFollowing::isAtBottom(100, 500));
}

}  // namespace
