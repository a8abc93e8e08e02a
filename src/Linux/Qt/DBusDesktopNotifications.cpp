/*
 * Sends desktop notifications by blocking D-Bus calls to the session bus's notification service.
 * The server's capabilities are asked first, so the body can be escaped when the server reads
 * markup. Then Notify is called with the program's name and the caller's texts.
 */
#include "Linux/Qt/DBusDesktopNotifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace tandrel::platform {

namespace {

constexpr const char* service = "org.freedesktop.Notifications";
constexpr const char* path = "/org/freedesktop/Notifications";
constexpr int answerTimeoutMs = 3000;

QDBusMessage call(const QString& method, const QList<QVariant>& arguments) {
    auto message = QDBusMessage::createMethodCall(service, path, service, method);
    message.setArguments(arguments);
    // Blocks up to three seconds for each reply; a timeout or an absent server gives an error
    // message rather than a reply, which both callers of this treat as failure.
    return QDBusConnection::sessionBus().call(message, QDBus::Block, answerTimeoutMs);
}

}  // namespace

bool DBusDesktopNotifications::show(const std::string& summary, const std::string& body) {
    if (!QDBusConnection::sessionBus().isConnected()) return false;
    auto capabilities = call("GetCapabilities", {});
    if (capabilities.type() != QDBusMessage::ReplyMessage) return false;
    auto text = QString::fromStdString(body);
    // A server that reads markup would take a "<" or "&" of a file name as its own.
    if (capabilities.arguments().value(0).toStringList().contains("body-markup")) text = text.toHtmlEscaped();
    auto answer = call("Notify", {QString("Tandrel"), 0u, QString(), QString::fromStdString(summary), text,
                                  QStringList(), QVariantMap(), -1});
    return answer.type() == QDBusMessage::ReplyMessage;
}

}  // namespace tandrel::platform
