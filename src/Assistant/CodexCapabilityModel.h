#pragma once

#include <functional>

#include "Runtime/Published.h"

namespace tandrel {

// Whether a Codex executable can be found, which decides whether the AI controls are
// offered. Checked when created and again whenever somebody calls recheck(). Main
// thread only.
class CodexCapabilityModel {
public:
    // `isExecutableAvailable`: the fresh search, e.g. CodexAppServerClient's.
    explicit CodexCapabilityModel(std::function<bool()> isExecutableAvailable)
        : check_(std::move(isExecutableAvailable)) {
        isAvailable = check_();
    }

    Published<bool> isAvailable{false};

    // Searches again and publishes the answer (observers hear every re-check).
    bool recheck() {
        isAvailable = check_();
        return isAvailable.get();
    }

private:
    std::function<bool()> check_;
};

}  // namespace tandrel
