#pragma once

#include <string>

namespace tandrel {

// A random (version 4) UUID in its standard upper-case form, 36 characters.
std::string makeUuidString();

}  // namespace tandrel
