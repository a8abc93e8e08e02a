#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <map>

#include "Logging/Logger.h"
#include "Platform/SessionEvents.h"

namespace tandrel::platform {

// Wake and session activation from systemd-logind on the system bus: the manager's
// PrepareForSleep(false) is a wake, the session's Active property turning true is an
// activation. Signals are taken only from the owner of org.freedesktop.login1.
// Main thread only.
class LogindSessionEvents final : public QObject, public SessionEvents {
    Q_OBJECT
public:
    // Watches `bus` from now on.
    explicit LogindSessionEvents(QDBusConnection bus);
    // Watches once watch() is called: the program connects to the system bus once it
    // is up, not while it starts. Observers may subscribe meanwhile.
    LogindSessionEvents();
    void watch(QDBusConnection bus = QDBusConnection::systemBus());

    Subscription observe(std::function<void(SessionEvent)> observer) override;

private Q_SLOTS:
    void onPrepareForSleep(bool starting);
    void onSessionPropertiesChanged(const QString& interfaceName, const QVariantMap& changed,
                                    const QStringList& invalidated);

private:
    void findSession(const QString& method, const QVariant& argument);
    void watchSession(const QString& path);
    void notify(SessionEvent event);

    QDBusConnection bus_;
    std::map<int, std::function<void(SessionEvent)>> observers_;
    int nextObserverId_ = 1;
    Logger logger{LogCategory::hotkey};
};

}  // namespace tandrel::platform
