/*
 * Reads the locale from the first non-empty of LC_ALL, LC_MESSAGES and LANG, in that order.
 */
#include "Linux/PocketSphinx/EnvironmentUserLocale.h"

#include <cstdlib>
#include <string>

namespace tandrel::platform {

std::string EnvironmentUserLocale::identifier() const {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value == nullptr || *value == '\0') continue;
        std::string name(value);
        name = name.substr(0, name.find_first_of(".@"));
        // A value such as ".UTF-8" leaves nothing before the cut and also gives "C".
        return name.empty() ? "C" : name;
    }
    return "C";
}

}  // namespace tandrel::platform
