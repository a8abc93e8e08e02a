#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Runtime/Published.h"

namespace tandrel {

// The desktop's clipboard (X11 CLIPBOARD). Types are the kinds of content it holds
// (MIME types here). Main thread only.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    // The current text, if the clipboard holds text.
    virtual std::optional<std::string> string() const = 0;
    // Replaces whatever the clipboard holds with the text.
    virtual void setString(std::string_view text) = 0;
    virtual void clear() = 0;
    // The kinds of content it holds; nothing when the clipboard cannot be read.
    virtual std::optional<std::vector<std::string>> types() const = 0;
    // Announces the types again without any data for them.
    virtual void declareTypes(const std::vector<std::string>& types) = 0;
    // Called when another application asks for the text this program put on the
    // clipboard, with the process of the application that asked when it can be told; it
    // is answered once the observer has returned, with what the clipboard holds then. A
    // paste reads the clipboard only after the paste was asked for, and so late on a
    // loaded machine; a clipboard manager reads every new clipboard at once.
    [[nodiscard]] virtual Subscription observeTextRequests(
        std::function<void(std::optional<std::int32_t> requestingProcess)> observer) = 0;
    // Called once as the program ends: what this program put on the clipboard, and
    // still holds, stays there after it exits (handed to the desktop's clipboard
    // manager where one runs, else to a small process that serves it until another
    // application takes the clipboard). Blocks at most a few seconds.
    virtual void keepAfterExit() = 0;
};

}  // namespace tandrel
