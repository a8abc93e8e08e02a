#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Pasteboard.h"

namespace tandrel::testing {

// An in-memory clipboard: a text (type "text/plain") or bare declared types.
class FakePasteboard final : public Pasteboard {
public:
    static constexpr const char* textType = "text/plain";

    std::optional<std::string> string() const override { return contents; }
    void setString(std::string_view text) override {
        contents = std::string(text);
        declared.clear();
        writes.push_back(std::string(text));
    }
    void clear() override {
        contents.reset();
        declared.clear();
    }
    std::optional<std::vector<std::string>> types() const override {
        if (contents) return std::vector<std::string>{textType};
        return declared;
    }
    void declareTypes(const std::vector<std::string>& types) override { declared = types; }
    void keepAfterExit() override { writesWhenKept.push_back(writes.size()); }
    Subscription observeTextRequests(std::function<void(std::optional<std::int32_t>)> observer) override {
        int id = nextObserverId_++;
        observers_[id] = std::move(observer);
        return Subscription([this, id] { observers_.erase(id); });
    }

    // The application of process `requestingProcess` (none: not known) asks for the
    // text, as a paste or a clipboard manager does: the observers first, then the answer
    // with what the clipboard holds.
    std::optional<std::string> serveTextRequest(std::optional<std::int32_t> requestingProcess) {
        auto observers = observers_;
        for (auto& [id, observer] : observers) observer(requestingProcess);
        return contents;
    }

    std::optional<std::string> contents;
    std::vector<std::string> writes;
    std::vector<std::string> declared;        // types held without data
    std::vector<std::size_t> writesWhenKept;  // per keepAfterExit call: how many writes came before it

private:
    std::map<int, std::function<void(std::optional<std::int32_t>)>> observers_;
    int nextObserverId_ = 1;
};

}  // namespace tandrel::testing
