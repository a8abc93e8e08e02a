#include "Linux/X11/XTestKeyLedger.h"

#include <algorithm>

namespace tandrel::platform {

namespace {
constexpr std::size_t maxEntries = 4096;
}

void XTestKeyLedger::record(unsigned keycode, bool press) {
    forgetOld();
    if (entries_.size() >= maxEntries) entries_.pop_front();
    entries_.push_back({keycode, press, std::chrono::steady_clock::now()});
}

bool XTestKeyLedger::claim(unsigned keycode, bool press) {
    forgetOld();
    // Oldest first: ours come back in the order sent, others' may come in between.
    auto found = std::find_if(entries_.begin(), entries_.end(),
                              [&](const Entry& entry) { return entry.keycode == keycode && entry.press == press; });
    if (found == entries_.end()) return false;
    entries_.erase(found);
    return true;
}

void XTestKeyLedger::forgetOld() {
    const auto now = std::chrono::steady_clock::now();
    while (!entries_.empty() && now - entries_.front().sent > lifetime) entries_.pop_front();
}

}  // namespace tandrel::platform
