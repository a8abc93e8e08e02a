// A desktop notification server of the test's own session bus: takes the name
// org.freedesktop.Notifications, prints "ready", then each notification as one line
// "SUMMARY | BODY" (its body as received, so markup escaping shows).
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <cstdio>

class NotificationServer final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public slots:
    Q_SCRIPTABLE QStringList GetCapabilities() { return {"body", "body-markup"}; }
    Q_SCRIPTABLE uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
                             const QStringList&, const QVariantMap&, int) {
        std::printf("%s | %s\n", summary.toUtf8().constData(), body.toUtf8().constData());
        std::fflush(stdout);
        return ++shown_;
    }

private:
    uint shown_ = 0;
};

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    NotificationServer server;
    auto bus = QDBusConnection::sessionBus();
    if (!bus.registerObject("/org/freedesktop/Notifications", &server, QDBusConnection::ExportScriptableSlots) ||
        !bus.registerService("org.freedesktop.Notifications")) {
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

#include "NotificationServerStandIn.moc"
