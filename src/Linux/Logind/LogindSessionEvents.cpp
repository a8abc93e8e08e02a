/*
 * Turns systemd-logind D-Bus signals into SessionEvent notifications for subscribed observers.
 * watch() stores the bus, subscribes to the manager's PrepareForSleep, then looks up the session's
 * object path asynchronously, trying GetSession("auto") first and GetSessionByPID second. Once a
 * path arrives, watchSession subscribes to that session's PropertiesChanged. Observers sit in an
 * id-keyed map that observe() fills and its Subscription empties, and notify() walks a copy of it.
 */
#include "Linux/Logind/LogindSessionEvents.h"

#include <unistd.h>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

namespace tandrel::platform {

namespace {
const QString service = QStringLiteral("org.freedesktop.login1");
const QString managerPath = QStringLiteral("/org/freedesktop/login1");
const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
}  // namespace

// bus_ is built from an empty connection name until watch() assigns the real one.
LogindSessionEvents::LogindSessionEvents(QDBusConnection bus) : bus_(QString()) { watch(std::move(bus)); }

LogindSessionEvents::LogindSessionEvents() : bus_(QString()) {}

void LogindSessionEvents::watch(QDBusConnection bus) {
    bus_ = std::move(bus);
    // On failure nothing is subscribed and no session is looked up, so observers stay registered
    // but are never notified.
    if (!bus_.isConnected()) {
        logger.error("Cannot reach the system bus: wake and session activation are not watched");
        return;
    }
    // Naming the service makes the bus and Qt deliver only what its owner sends.
    if (!bus_.connect(service, managerPath, managerInterface, QStringLiteral("PrepareForSleep"), this,
                      SLOT(onPrepareForSleep(bool)))) {
        logger.error("Cannot watch for wake from sleep: " + bus_.lastError().message().toStdString());
    }
    // "auto" is the caller's own session, or the user's graphical one.
    findSession(QStringLiteral("GetSession"), QStringLiteral("auto"));
}

void LogindSessionEvents::findSession(const QString& method, const QVariant& argument) {
    auto call = QDBusMessage::createMethodCall(service, managerPath, managerInterface, method);
    call << argument;
    // The watcher is parented to this object, so it is destroyed with it if the reply never comes.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, method](QDBusPendingCallWatcher* finished) {
        // deleteLater, not delete, because this runs inside the watcher's own finished signal.
        finished->deleteLater();
        QDBusPendingReply<QDBusObjectPath> reply = *finished;
        if (reply.isValid()) {
            watchSession(reply.value().path());
        } else if (method == QStringLiteral("GetSession")) {
            // The fallback runs at most once: a failed GetSessionByPID reply takes the logging
            // branch, not this one.
            findSession(QStringLiteral("GetSessionByPID"), QVariant::fromValue(static_cast<uint>(::getpid())));
        } else {
            logger.info("No login session found: session activation is not watched");
        }
    });
}

void LogindSessionEvents::watchSession(const QString& path) {
    if (!bus_.connect(service, path, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                      SLOT(onSessionPropertiesChanged(QString, QVariantMap, QStringList)))) {
        logger.error("Cannot watch the login session: " + bus_.lastError().message().toStdString());
    }
}

// Ids count up from 1 and are never reused, so a late Subscription cannot erase a newer observer;
// QPointer makes it do nothing once this object is gone.
Subscription LogindSessionEvents::observe(std::function<void(SessionEvent)> observer) {
    const int id = nextObserverId_++;
    observers_[id] = std::move(observer);
    QPointer<LogindSessionEvents> self(this);
    return Subscription([self, id] {
        if (self) self->observers_.erase(id);
    });
}

void LogindSessionEvents::onPrepareForSleep(bool starting) {
    // PrepareForSleep(true) comes before sleeping and is ignored; false comes after resuming.
    if (!starting) notify(SessionEvent::didWake);
}

void LogindSessionEvents::onSessionPropertiesChanged(const QString& interfaceName, const QVariantMap& changed,
                                                     const QStringList&) {
    // The signal arrives for every interface on the session object; names only in the invalidated
    // list are ignored.
    if (interfaceName != sessionInterface) return;
    auto active = changed.find(QStringLiteral("Active"));
    // Active turning false reports nothing.
    if (active != changed.end() && active->toBool()) notify(SessionEvent::sessionDidBecomeActive);
}

void LogindSessionEvents::notify(SessionEvent event) {
    QPointer<LogindSessionEvents> self(this);
    // The copy lets callbacks subscribe or unsubscribe: observers added now wait for the next
    // event, removed ones are skipped by the count check, and the QPointer check stops the loop if
    // a callback destroyed this object.
    auto observers = observers_;
    for (auto& [id, observer] : observers) {
        if (!self) return;
        if (observers_.count(id)) observer(event);
    }
}

}  // namespace tandrel::platform
