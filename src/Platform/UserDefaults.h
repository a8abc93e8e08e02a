#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tandrel {

// The user's persistent key-value store. A read gives nothing when the key is absent
// or its value is not of the asked type. Safe to use from any thread.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    virtual std::optional<std::string> string(std::string_view key) const = 0;
    virtual std::optional<long long> integer(std::string_view key) const = 0;
    virtual std::optional<double> real(std::string_view key) const = 0;
    virtual std::optional<bool> boolean(std::string_view key) const = 0;

    virtual void setString(std::string_view key, std::string_view value) = 0;
    virtual void setInteger(std::string_view key, long long value) = 0;
    virtual void setReal(std::string_view key, double value) = 0;
    virtual void setBoolean(std::string_view key, bool value) = 0;
    virtual void remove(std::string_view key) = 0;
};

}  // namespace tandrel
