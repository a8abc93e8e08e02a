#include "Insertion/PasteboardSwap.h"

namespace tandrel {

void PasteboardSwap::lend(std::string_view text) {
    if (!saved_) saved_ = Saved{pasteboard_.types(), pasteboard_.string()};
    pasteboard_.clear();
    pasteboard_.setString(text);
}

void PasteboardSwap::restoreAfter(Duration delay) {
    pendingRestore_.cancel();
    pendingRestore_ = mainQueue_.postAfter(delay, [this] { restoreNow(); });
}

void PasteboardSwap::restoreNow() {
    pendingRestore_.cancel();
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
