#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Pasteboard.h"
#include "Runtime/MainQueue.h"
#include "Runtime/Published.h"

namespace tandrel {

// Lends the clipboard to a paste and gives the user's content back afterwards. While
// a restore is pending, a further paste keeps the content saved first, so overlapping
// pastes end with the user's own clipboard, not with an earlier dictated text.
class PasteboardSwap {
public:
    PasteboardSwap(Pasteboard& pasteboard, MainQueue& mainQueue);
    ~PasteboardSwap() { pendingRestore_.cancel(); }
    PasteboardSwap(const PasteboardSwap&) = delete;
    PasteboardSwap& operator=(const PasteboardSwap&) = delete;

    // Saves the clipboard's string and types, then leaves only `text` on it for a paste
    // into the application of process `pasteTarget` (none: not known).
    void lend(std::string_view text, std::optional<std::int32_t> pasteTarget);
    // Restores the saved content on the main queue once the paste has had the text: not
    // before `earliest`, then as soon as the paste's target has asked for the lent text
    // (it reads it when it gets to the paste, which on a loaded machine is late), and
    // after `latest` even if it did not. Any other reader (a clipboard manager reads every
    // new clipboard at once) is no sign of the paste. Replaces a pending restore.
    void restoreOnceTaken(Duration earliest, Duration latest);
    void restoreNow();

    bool isRestorePending() const { return saved_.has_value(); }

private:
    struct Saved {
        std::optional<std::vector<std::string>> types;
        std::optional<std::string> string;
    };

    void textRequested(std::optional<std::int32_t> requestingProcess);
    void restoreIfTaken();

    Pasteboard& pasteboard_;
    MainQueue& mainQueue_;
    std::optional<Saved> saved_;
    std::optional<std::int32_t> pasteTarget_;
    bool taken_ = false;              // the paste's target asked for the lent text since it was lent
    bool waitingForRequest_ = false;  // `earliest` has passed, the text not yet taken
    MonotonicTime latestRestore_{};
    ScheduledWork pendingRestore_;
    Subscription textRequests_;
};

}  // namespace tandrel
