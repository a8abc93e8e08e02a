/*
 * Tracks whether the transcript follows its newest text, with following_ as the local state and
 * the pane flag kept in step. Pauses write the flag through a posted task, and every follow scroll
 * is posted and counted so its own scroll events are not mistaken for the user.
 */
#include "Live/TranscriptFollowing.h"

namespace tandrel {

TranscriptFollowing::TranscriptFollowing(MainQueue& mainQueue, TranscriptFollowView& view, Published<bool>& isFollowing)
    : mainQueue_(mainQueue), view_(view), isFollowingFlag_(isFollowing), following_(isFollowing.get()) {
    flagSubscription_ = isFollowing.subscribe([this](bool value) { followingFlagChanged(value); });
}

void TranscriptFollowing::textsApplied() {
    if (following_) scrollToEnd();
}

void TranscriptFollowing::selectionChanged(TextRange selection, int committedLength, bool viewHasFocus) {
    if (!following_ || !viewHasFocus) return;
    // Only a caret or selection ending before the committed text pauses; one in the provisional
    // tail keeps following.
    if (selection.end() < committedLength) pause();
}

void TranscriptFollowing::scrolled(bool atBottom) {
    // Scroll events while a follow scroll is pending are ignored, so a programmatic scroll never
    // pauses.
    if (following_ && pendingFollowScrolls_ == 0 && !atBottom) pause();
}

bool TranscriptFollowing::escapePressed() {
    if (following_) return false;
    resume();
    return true;
}

void TranscriptFollowing::followingFlagChanged(bool value) {
    // A true that merely echoes resume changes nothing, since resume sets following_ before the
    // flag.
    if (value && !following_) {
        following_ = true;
        view_.clearFocus();
        scrollToEnd();
    } else if (!value) {
        following_ = false;
    }
}

void TranscriptFollowing::pause() {
    if (!following_) return;
    following_ = false;
    mainQueue_.post(lifetime_, [this] { isFollowingFlag_.set(false); });
}

void TranscriptFollowing::resume() {
    following_ = true;
    isFollowingFlag_.set(true);
    view_.clearFocus();
    scrollToEnd();
}

void TranscriptFollowing::scrollToEnd() {
    ++pendingFollowScrolls_;
    mainQueue_.post(lifetime_, [this] {
        view_.scrollToEnd();
        // The counter drops a turn after the scroll, so scroll events it caused meanwhile are
        // still ignored.
        mainQueue_.post(lifetime_, [this] { --pendingFollowScrolls_; });
    });
}

}  // namespace tandrel
