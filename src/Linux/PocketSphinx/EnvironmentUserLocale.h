#pragma once

#include "Platform/UserLocale.h"

namespace tandrel::platform {

// The locale of messages as the environment sets it (LC_ALL, LC_MESSAGES, LANG), without
// its codeset and modifier: "de_DE.UTF-8@euro" is "de_DE"; nothing set is "C".
class EnvironmentUserLocale final : public UserLocale {
public:
    std::string identifier() const override;
};

}  // namespace tandrel::platform
