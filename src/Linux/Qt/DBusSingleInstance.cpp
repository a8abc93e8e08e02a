#include "Linux/Qt/DBusSingleInstance.h"

#include <unistd.h>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QMetaObject>

namespace tandrel::platform {

namespace {

constexpr int handOverTimeoutMs = 10000;

}  // namespace

DBusSingleInstance::DBusSingleInstance(QString serviceName) : serviceName_(std::move(serviceName)) {}

DBusSingleInstance::~DBusSingleInstance() {
    if (!registered_) return;
    auto bus = QDBusConnection::sessionBus();
    bus.unregisterService(serviceName_);
    bus.unregisterObject(objectPath);
}

SingleInstance::Claim DBusSingleInstance::claim(const std::vector<std::string>& files) {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        failureReason_ = "Could not connect to the D-Bus session bus: " + bus.lastError().message().toStdString();
        return Claim::failed;
    }
    // The object first: a launch that finds the name taken calls it at once.
    if (!bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots)) {
        failureReason_ = "Could not offer the instance on the D-Bus session bus";
        return Claim::failed;
    }
    auto reply = bus.interface()->registerService(serviceName_, QDBusConnectionInterface::DontQueueService,
                                                  QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        registered_ = true;
        return Claim::primary;
    }
    bus.unregisterObject(objectPath);

    QStringList paths;
    for (auto& file : files) paths << QString::fromStdString(file);
    auto call = QDBusMessage::createMethodCall(serviceName_, objectPath, interfaceName, "OpenFiles");
    call << paths;
    auto answer = bus.call(call, QDBus::Block, handOverTimeoutMs);
    if (answer.type() == QDBusMessage::ReplyMessage) return Claim::handedOver;
    failureReason_ = "Tandrel is already running, but did not answer: " + answer.errorMessage().toStdString();
    return Claim::failed;
}

void DBusSingleInstance::setFilesReceivedHandler(std::function<void(std::vector<std::string>)> handler) {
    handler_ = std::move(handler);
}

void DBusSingleInstance::OpenFiles(const QStringList& files) {
    // The session bus is the user's, but a bus may be shared: only the same user's
    // launches hand over files.
    auto sender = connection().interface()->serviceUid(message().service());
    if (!sender.isValid() || sender.value() != ::getuid()) {
        sendErrorReply(QDBusError::AccessDenied, "Only the same user can hand files over.");
        return;
    }
    if (files.size() > maximumFiles) {
        sendErrorReply(QDBusError::LimitsExceeded, "Too many files.");
        return;
    }
    std::vector<std::string> received;
    received.reserve(static_cast<std::size_t>(files.size()));
    for (const auto& file : files) {
        auto path = file.toStdString();
        if (path.size() > static_cast<std::size_t>(maximumPathBytes)) {
            sendErrorReply(QDBusError::InvalidArgs, "A path is too long.");
            return;
        }
        if (!path.empty()) received.push_back(std::move(path));
    }
    // Answered first: the launch that called ends while the files are handled.
    QMetaObject::invokeMethod(
        this,
        [this, received = std::move(received)]() mutable {
            if (handler_) handler_(std::move(received));
        },
        Qt::QueuedConnection);
}

}  // namespace tandrel::platform
