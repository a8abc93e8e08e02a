#pragma once

#include <functional>

#include "Runtime/Published.h"

namespace tandrel {

// Tells when the program becomes the active application again (on the main thread).
class ApplicationActivation {
public:
    virtual ~ApplicationActivation() = default;
    [[nodiscard]] virtual Subscription onDidBecomeActive(std::function<void()> handler) = 0;
};

}  // namespace tandrel
