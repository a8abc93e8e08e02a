/*
 * Saves the clipboard before a paste, puts the dictated text on it, then restores the saved
 * content on the main queue. restoreOnceTaken posts a first check at `earliest`. If the target
 * process has asked for the text by then, the restore runs at once; otherwise a second post at
 * `latest` forces it, and a request that arrives in between pulls the restore forward. The
 * subscription created in the constructor routes those requests into textRequested.
 */
#include "Insertion/PasteboardSwap.h"

namespace tandrel {

PasteboardSwap::PasteboardSwap(Pasteboard& pasteboard, MainQueue& mainQueue)
    : pasteboard_(pasteboard),
      mainQueue_(mainQueue),
      textRequests_(pasteboard.observeTextRequests(
          [this](std::optional<std::int32_t> requestingProcess) { textRequested(requestingProcess); })) {}

void PasteboardSwap::lend(std::string_view text, std::optional<std::int32_t> pasteTarget) {
    // Only the first lend of an overlap saves; later lends keep saved_ until a restore consumes
    // it.
    if (!saved_) saved_ = Saved{pasteboard_.types(), pasteboard_.string()};
    pasteTarget_ = pasteTarget;
    taken_ = false;
    pasteboard_.clear();
    pasteboard_.setString(text);
}

void PasteboardSwap::restoreOnceTaken(Duration earliest, Duration latest) {
    pendingRestore_.cancel();
    waitingForRequest_ = false;
    latestRestore_ = mainQueue_.now() + latest;
    pendingRestore_ = mainQueue_.postAfter(earliest, [this] { restoreIfTaken(); });
}

void PasteboardSwap::restoreIfTaken() {
    if (taken_) return restoreNow();
    waitingForRequest_ = true;
    pendingRestore_ = mainQueue_.postAfter(latestRestore_ - mainQueue_.now(), [this] { restoreNow(); });
}

void PasteboardSwap::textRequested(std::optional<std::int32_t> requestingProcess) {
    // With an unknown target (nullopt), no request can match, so the restore waits for `latest`.
    if (!saved_ || !requestingProcess || requestingProcess != pasteTarget_) return;
    taken_ = true;
    if (!waitingForRequest_) return;
    // Posted: the request is answered after this call, and must still get the lent text.
    waitingForRequest_ = false;
    pendingRestore_.cancel();
    pendingRestore_ = mainQueue_.postAfter(Duration::zero(), [this] { restoreNow(); });
}

void PasteboardSwap::restoreNow() {
    pendingRestore_.cancel();
    waitingForRequest_ = false;
    if (!saved_) return;
    // saved_ is cleared before the writes, so any later request stops at the first check in
    // textRequested.
    Saved saved = std::move(*saved_);
    saved_.reset();
    pasteboard_.clear();
    // A saved string comes back as text; otherwise only the saved type list is declared, and a
    // clipboard that had neither is left empty.
    if (saved.string) {
        pasteboard_.setString(*saved.string);
    } else if (saved.types) {
        pasteboard_.declareTypes(*saved.types);
    }
}

}  // namespace tandrel
