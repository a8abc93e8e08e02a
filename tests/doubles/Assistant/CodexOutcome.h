/*
 * Gives a test one completion callback per operation and lets it inspect the single result
 * afterwards. The callback and the Outcome share one slot, so the result lands there even if the
 * Outcome is copied or the callback outlives it.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "Assistant/CodexResult.h"

namespace tandrel::testing {

// Catches one operation's completion and complains when it comes twice.
template <class T>
class Outcome {
public:
    CodexCompletion<T> completion() {
        return [slot = slot_](CodexResult<T> result) {
            EXPECT_FALSE(slot->has_value()) << "completed twice";
            slot->emplace(std::move(result));
        };
    }
    bool done() const { return slot_->has_value(); }
    bool succeeded() const { return done() && (*slot_)->hasValue(); }
    std::string error() const { return done() ? (*slot_)->errorDescription() : "<not completed>"; }
    // Valid only once done() is true, because it dereferences the slot unchecked.
    const T& value() const { return (*slot_)->value(); }
    std::optional<CodexAppServerError> codexError() const { return (*slot_)->codexError(); }

private:
    std::shared_ptr<std::optional<CodexResult<T>>> slot_ = std::make_shared<std::optional<CodexResult<T>>>();
};

}  // namespace tandrel::testing
