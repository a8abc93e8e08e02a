#pragma once

#include "Live/LiveTranscriptEditing.h"
#include "Runtime/MainQueue.h"
#include "Runtime/OwnerLifetime.h"
#include "Runtime/Published.h"

namespace tandrel {

// What following asks of the transcript's text view.
class TranscriptFollowView {
public:
    virtual ~TranscriptFollowView() = default;
    // Scrolls the end of the whole string (provisional text included) into view.
    virtual void scrollToEnd() = 0;
    // The view gives up the keyboard focus.
    virtual void clearFocus() = 0;
};

// Whether the transcript keeps its newest text in view. Following pauses when the
// user selects inside the committed text of the focused view or scrolls away from the
// bottom; Escape, the pane's resume button and a confirmed clear (both set
// `isFollowing` true) resume it, dropping the focus and scrolling to the end.
//
// `isFollowing` is the pane's flag; a pause writes it one main-queue turn later (it
// happens inside text-view callbacks), a resume at once. The scroll a resume or new
// text causes is done one turn later and is not taken for the user scrolling away
// until the turn after it. Main thread only.
class TranscriptFollowing {
public:
    // Points the end of the text may lie below the visible area and still count as
    // at the bottom.
    static constexpr double bottomTolerance = 12;
    static bool isAtBottom(double textBottom, double visibleBottom) {
        return textBottom - visibleBottom <= bottomTolerance;
    }

    TranscriptFollowing(MainQueue& mainQueue, TranscriptFollowView& view, Published<bool>& isFollowing);
    TranscriptFollowing(const TranscriptFollowing&) = delete;
    TranscriptFollowing& operator=(const TranscriptFollowing&) = delete;

    bool isFollowing() const { return following_; }

    // New texts were shown.
    void textsApplied();
    // The user moved the caret or the selection (not while texts are being applied).
    void selectionChanged(TextRange selection, int committedLength, bool viewHasFocus);
    // The visible area moved; `atBottom` from isAtBottom.
    void scrolled(bool atBottom);
    // Escape in the text view; true when it was taken (only while paused).
    bool escapePressed();

private:
    void followingFlagChanged(bool value);
    void pause();
    void resume();
    void scrollToEnd();

    MainQueue& mainQueue_;
    TranscriptFollowView& view_;
    Published<bool>& isFollowingFlag_;
    bool following_;
    int pendingFollowScrolls_ = 0;  // requested and not yet a turn past their scroll
    OwnerLifetime lifetime_;
    Subscription flagSubscription_;
};

}  // namespace tandrel
