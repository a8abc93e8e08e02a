/*
 * Reports one fixed locale identifier, "en_US" unless the constructor is given another.
 */
#pragma once

#include <string>

#include "Platform/UserLocale.h"

namespace tandrel::testing {

class FixedUserLocale final : public UserLocale {
public:
    explicit FixedUserLocale(std::string identifier = "en_US") : identifier_(std::move(identifier)) {}
    std::string identifier() const override { return identifier_; }

private:
    std::string identifier_;
};

}  // namespace tandrel::testing
