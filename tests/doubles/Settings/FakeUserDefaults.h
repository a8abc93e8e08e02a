/*
 * Holds defaults in a mutex-guarded map from key to a variant of string, integer, real or boolean.
 * Each setter replaces whatever was stored under the key, including its type. Each getter returns
 * a value only when the stored alternative matches the type asked for. The one exception is real,
 * which also accepts a stored integer.
 */
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <variant>

#include "Platform/UserDefaults.h"

namespace tandrel::testing {

// Typed in-memory defaults: a read of another type than the stored one gives nothing,
// like a value of the wrong type in the real file.
class FakeUserDefaults final : public UserDefaults {
public:
    using Value = std::variant<std::string, long long, double, bool>;

    std::optional<std::string> string(std::string_view key) const override { return get<std::string>(key); }
    std::optional<long long> integer(std::string_view key) const override { return get<long long>(key); }
    std::optional<double> real(std::string_view key) const override {
        // A stored integer reads as a real: setInteger(k, 3) then real(k) gives 3.0. The reverse
        // does not hold, so integer() of a stored double gives nothing.
        if (auto whole = get<long long>(key)) return static_cast<double>(*whole);
        return get<double>(key);
    }
    std::optional<bool> boolean(std::string_view key) const override { return get<bool>(key); }

    void setString(std::string_view key, std::string_view value) override { set(key, std::string(value)); }
    void setInteger(std::string_view key, long long value) override { set(key, value); }
    void setReal(std::string_view key, double value) override { set(key, value); }
    void setBoolean(std::string_view key, bool value) override { set(key, value); }
    void remove(std::string_view key) override {
        std::lock_guard lock(mutex_);
        values_.erase(std::string(key));
    }

    // Assigning the variant drops the old alternative. setBoolean(k, true) after setString(k, "x")
    // makes string(k) give nothing.
    void set(std::string_view key, Value value) {
        std::lock_guard lock(mutex_);
        values_[std::string(key)] = std::move(value);
    }
    bool contains(std::string_view key) const {
        std::lock_guard lock(mutex_);
        return values_.count(std::string(key)) != 0;
    }

private:
    template <class T>
    std::optional<T> get(std::string_view key) const {
        std::lock_guard lock(mutex_);
        auto found = values_.find(std::string(key));
        if (found == values_.end()) return std::nullopt;
        // A key that is present but holds another alternative gives nullopt, the same result as a
        // missing key.
        if (auto* value = std::get_if<T>(&found->second)) return *value;
        return std::nullopt;
    }

    mutable std::mutex mutex_;
    std::map<std::string, Value> values_;
};

}  // namespace tandrel::testing
