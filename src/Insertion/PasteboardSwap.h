#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Pasteboard.h"
#include "Runtime/MainQueue.h"

namespace tandrel {

// Lends the clipboard to a paste and gives the user's content back afterwards. While
// a restore is pending, a further paste keeps the content saved first, so overlapping
// pastes end with the user's own clipboard, not with an earlier dictated text.
class PasteboardSwap {
public:
    PasteboardSwap(Pasteboard& pasteboard, MainQueue& mainQueue) : pasteboard_(pasteboard), mainQueue_(mainQueue) {}
    ~PasteboardSwap() { pendingRestore_.cancel(); }
    PasteboardSwap(const PasteboardSwap&) = delete;
    PasteboardSwap& operator=(const PasteboardSwap&) = delete;

    // Saves the clipboard's string and types, then leaves only `text` on it.
    void lend(std::string_view text);
    // Restores the saved content after `delay` on the main queue, replacing a pending restore.
    void restoreAfter(Duration delay);
    void restoreNow();

    bool isRestorePending() const { return saved_.has_value(); }

private:
    struct Saved {
        std::optional<std::vector<std::string>> types;
        std::optional<std::string> string;
    };

    Pasteboard& pasteboard_;
    MainQueue& mainQueue_;
    std::optional<Saved> saved_;
    ScheduledWork pendingRestore_;
};

}  // namespace tandrel
