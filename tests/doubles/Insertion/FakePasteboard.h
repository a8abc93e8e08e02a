#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/Pasteboard.h"
#include "doubles/Insertion/InsertionJournal.h"

namespace tandrel::testing {

// An in-memory clipboard: a string (type "text/plain") or bare declared types.
class FakePasteboard final : public Pasteboard {
public:
    static constexpr const char* stringType = "text/plain";

    std::optional<std::vector<std::string>> types() override { return declared; }
    std::optional<std::string> string() override { return text; }
    void clearContents() override {
        if (journal) journal->add("clipboard clear");
        text.reset();
        declared = std::vector<std::string>{};
    }
    bool setString(std::string_view value) override {
        if (journal) journal->add("clipboard set " + std::string(value));
        text = std::string(value);
        declared = std::vector<std::string>{stringType};
        writes.push_back(text.value());
        return true;
    }
    void declareTypes(const std::vector<std::string>& types) override {
        if (journal) journal->add("clipboard declare");
        declared = types;
    }

    void holdString(std::string value) {
        text = std::move(value);
        declared = std::vector<std::string>{stringType};
    }

    std::optional<std::string> text;
    std::optional<std::vector<std::string>> declared;
    std::vector<std::string> writes;  // every string set, in order
    InsertionJournal* journal = nullptr;
};

}  // namespace tandrel::testing
