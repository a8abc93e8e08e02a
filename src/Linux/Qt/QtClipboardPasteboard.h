#pragma once

#include "Platform/Pasteboard.h"

namespace tandrel::platform {

// The X11 CLIPBOARD selection through QClipboard. What the program puts on it, it
// keeps serving for as long as it runs. Needs the QGuiApplication; main thread only.
class QtClipboardPasteboard final : public Pasteboard {
public:
    std::optional<std::string> string() const override;
    void setString(std::string_view text) override;
    void clear() override;
    std::optional<std::vector<std::string>> types() const override;
    void declareTypes(const std::vector<std::string>& types) override;
};

}  // namespace tandrel::platform
