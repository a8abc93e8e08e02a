#pragma once

#include <string>

namespace tandrel {

// What a streaming session reports whenever its transcript changes.
struct TranscriptionUpdate {
    std::string committedText;    // every final phrase so far, joined
    std::string provisionalText;  // the newest guess after the committed text
    bool isProcessing = true;     // false only in the last update

    friend bool operator==(const TranscriptionUpdate&, const TranscriptionUpdate&) = default;
};

}  // namespace tandrel
