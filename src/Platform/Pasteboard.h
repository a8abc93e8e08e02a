#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tandrel {

// The desktop's clipboard (X11 CLIPBOARD). Main thread only.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    // The current text, if the clipboard holds text.
    virtual std::optional<std::string> string() const = 0;
    // Replaces whatever the clipboard holds with the text.
    virtual void setString(std::string_view text) = 0;
    virtual void clear() = 0;
};

}  // namespace tandrel
