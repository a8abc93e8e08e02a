#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>

namespace tandrel {

// Values kept by turn identifier, at most `limit` of them: one more forgets the
// oldest, so that an agent completing turns nobody started cannot grow it without
// bound. Replacing a value keeps its place.
template <class Value>
class CodexTurnMemory {
public:
    explicit CodexTurnMemory(std::size_t limit) : limit_(limit) {}

    void remember(const std::string& turnID, Value value) {
        if (!values_.insert_or_assign(turnID, std::move(value)).second) return;
        order_.push_back(turnID);
        if (order_.size() <= limit_) return;
        values_.erase(order_.front());
        order_.pop_front();
    }

    // The value of `turnID`, forgotten; none when there is none.
    std::optional<Value> take(const std::string& turnID) {
        auto found = values_.find(turnID);
        if (found == values_.end()) return std::nullopt;
        auto value = std::move(found->second);
        values_.erase(found);
        std::erase(order_, turnID);
        return value;
    }

    std::size_t size() const { return values_.size(); }
    void clear() {
        values_.clear();
        order_.clear();
    }

private:
    std::size_t limit_;
    std::map<std::string, Value> values_;
    std::deque<std::string> order_;  // oldest first
};

}  // namespace tandrel
