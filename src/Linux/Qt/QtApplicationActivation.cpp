#include "Linux/Qt/QtApplicationActivation.h"

#include <QGuiApplication>
#include <QPointer>

namespace tandrel::platform {

Subscription QtApplicationActivation::onDidBecomeActive(std::function<void()> handler) {
    auto* application = qGuiApp;
    if (application == nullptr) return {};
    auto connection = QObject::connect(application, &QGuiApplication::applicationStateChanged,
                                       [handler = std::move(handler)](Qt::ApplicationState state) {
                                           if (state == Qt::ApplicationActive) handler();
                                       });
    return Subscription([connection] { QObject::disconnect(connection); });
}

bool QtApplicationActivation::isActive() const {
    // Not the application state: it stays active after the focused window of the program
    // closes, while the focus has gone to another application.
    return qGuiApp != nullptr && QGuiApplication::focusWindow() != nullptr;
}

}  // namespace tandrel::platform
