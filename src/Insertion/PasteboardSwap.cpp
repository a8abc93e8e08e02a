#include "Insertion/PasteboardSwap.h"

namespace tandrel {

PasteboardSwap::PasteboardSwap(Pasteboard& pasteboard, MainQueue& mainQueue)
    : pasteboard_(pasteboard),
      mainQueue_(mainQueue),
      textRequests_(pasteboard.observeTextRequests([this] { textRequested(); })) {}

void PasteboardSwap::lend(std::string_view text) {
    if (!saved_) saved_ = Saved{pasteboard_.types(), pasteboard_.string()};
    pasteboard_.clear();
    pasteboard_.setString(text);
    taken_ = false;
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

void PasteboardSwap::textRequested() {
    if (!saved_) return;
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
    Saved saved = std::move(*saved_);
    saved_.reset();
    pasteboard_.clear();
    if (saved.string) {
        pasteboard_.setString(*saved.string);
    } else if (saved.types) {
        pasteboard_.declareTypes(*saved.types);
    }
}

}  // namespace tandrel
