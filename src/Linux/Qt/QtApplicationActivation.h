#pragma once

#include "Platform/ApplicationActivation.h"

namespace tandrel::platform {

// The program becomes active when one of its windows gets the focus: Qt's
// application state changes to active. Needs the QGuiApplication.
class QtApplicationActivation final : public ApplicationActivation {
public:
    Subscription onDidBecomeActive(std::function<void()> handler) override;
    bool isActive() const override;
};

}  // namespace tandrel::platform
