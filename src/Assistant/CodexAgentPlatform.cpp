/*
 * Creates the summary workspace folder, parents included, each time it is asked for; failures are
 * ignored and the path is returned either way.
 */
#include "Assistant/CodexAgentPlatform.h"

#include <system_error>

namespace tandrel {

std::filesystem::path CodexAgentPlatform::summaryWorkspace() const {
    std::error_code ignored;
    std::filesystem::create_directories(summaryWorkspace_, ignored);
    return summaryWorkspace_;
}

}  // namespace tandrel
