#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tandrel {

// A running application as the desktop describes it; absent values are unknown.
struct RunningApplication {
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> localizedName;
};

// The desktop's applications: which one is in front, what it is called, and bringing
// one to the front.
class RunningApplications {
public:
    virtual ~RunningApplications() = default;

    virtual std::optional<std::int32_t> frontmostApplication() = 0;
    // Nothing when no such process runs.
    virtual std::optional<RunningApplication> application(std::int32_t processIdentifier) = 0;
    virtual bool activate(std::int32_t processIdentifier) = 0;
};

}  // namespace tandrel
