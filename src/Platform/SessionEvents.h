#pragma once

#include <functional>

#include "Runtime/Published.h"

namespace tandrel {

enum class SessionEvent { didWake, sessionDidBecomeActive };

// Notifications of the user's session: the computer woke from sleep, the session
// became the active one again. Observers are called on the main thread.
class SessionEvents {
public:
    virtual ~SessionEvents() = default;
    [[nodiscard]] virtual Subscription observe(std::function<void(SessionEvent)> observer) = 0;
};

}  // namespace tandrel
