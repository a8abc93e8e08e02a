#pragma once

#include <atspi/atspi.h>

#include <string>

namespace tandrel::platform {

// The role name the insertion logic knows for an AT-SPI role; a text role is a text
// area when it is multi-line.
std::string accessibilityRoleName(AtspiRole role, bool multiLine);

bool isWindowRole(AtspiRole role);

}  // namespace tandrel::platform
