#pragma once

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

    // Saves the clipboard's string and types, then leaves only `text` on it.
    void lend(std::string_view text);
    // Restores the saved content on the main queue once the paste has had the text: not
    // before `earliest`, then as soon as an application has asked for the lent text (the
    // paste reads it when the target gets to it, which on a loaded machine is late), and
    // after `latest` even if none asked. Replaces a pending restore.
    void restoreOnceTaken(Duration earliest, Duration latest);
    void restoreNow();

    bool isRestorePending() const { return saved_.has_value(); }

private:
    struct Saved {
        std::optional<std::vector<std::string>> types;
        std::optional<std::string> string;
    };

    void textRequested();
    void restoreIfTaken();

    Pasteboard& pasteboard_;
    MainQueue& mainQueue_;
    std::optional<Saved> saved_;
    bool taken_ = false;              // the lent text was asked for since it was lent
    bool waitingForRequest_ = false;  // `earliest` has passed, the text not yet taken
    MonotonicTime latestRestore_{};
    ScheduledWork pendingRestore_;
    Subscription textRequests_;
};

}  // namespace tandrel
