#pragma once

#include <functional>

#include "Runtime/Published.h"

namespace tandrel {

// Whether the program is the active application: one of its windows has the keyboard
// focus. Main thread only.
class ApplicationActivation {
public:
    virtual ~ApplicationActivation() = default;
    // Tells each time the program becomes the active application again.
    [[nodiscard]] virtual Subscription onDidBecomeActive(std::function<void()> handler) = 0;
    virtual bool isActive() const = 0;
};

}  // namespace tandrel
