/*
 * Subscribes, through Qt's session bus connection, to PropertiesChanged signals from the
 * launcher's object and forwards each one to the stored callback through the propertiesChanged
 * slot. watching_ records whether the subscription succeeded, so the destructor disconnects only
 * what was connected.
 */
#include "Linux/AtSpi/AtSpiStatusWatch.h"

#include <QDBusConnection>

namespace tandrel::platform {

namespace {

constexpr const char* launcherService = "org.a11y.Bus";
constexpr const char* launcherPath = "/org/a11y/bus";
constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";

}  // namespace

AtSpiStatusWatch::AtSpiStatusWatch(std::function<void()> changed) : changed_(std::move(changed)) {
    watching_ = QDBusConnection::sessionBus().connect(launcherService, launcherPath, propertiesInterface,
                                                      "PropertiesChanged", this, SLOT(propertiesChanged()));
}

AtSpiStatusWatch::~AtSpiStatusWatch() {
    if (watching_) {
        QDBusConnection::sessionBus().disconnect(launcherService, launcherPath, propertiesInterface,
                                                 "PropertiesChanged", this, SLOT(propertiesChanged()));
    }
}

void AtSpiStatusWatch::propertiesChanged() {
    // Every signal triggers the callback, whichever property changed; an empty callback is
    // skipped.
    if (changed_) changed_();
}

}  // namespace tandrel::platform
