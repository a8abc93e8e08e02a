#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel {

// The general clipboard. Types are the kinds of content it holds (MIME types here).
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    // Nothing when the clipboard cannot be read.
    virtual std::optional<std::vector<std::string>> types() = 0;
    // The plain text it holds, if any.
    virtual std::optional<std::string> string() = 0;
    virtual void clearContents() = 0;
    virtual bool setString(std::string_view text) = 0;
    // Announces the types again without any data for them.
    virtual void declareTypes(const std::vector<std::string>& types) = 0;
};

}  // namespace tandrel
