/*
 * Holds the pasteboard text in memory and lists every setString in order; clear empties the
 * contents but leaves the list of writes as it was.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/Pasteboard.h"

namespace tandrel::testing {

class FakePasteboard final : public Pasteboard {
public:
    std::optional<std::string> string() const override { return contents; }
    void setString(std::string_view text) override {
        contents = std::string(text);
        writes.push_back(std::string(text));
    }
    void clear() override { contents.reset(); }

    std::optional<std::string> contents;
    std::vector<std::string> writes;
};

}  // namespace tandrel::testing
