#pragma once

#include <string>

namespace tandrel {

// The user's current locale, as an identifier such as "en_US", "de_DE" or "C".
class UserLocale {
public:
    virtual ~UserLocale() = default;
    virtual std::string identifier() const = 0;
};

}  // namespace tandrel
