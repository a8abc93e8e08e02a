/*
 * Keeps one running instance per session bus. claim exports this object, then tries to own the
 * well-known name without queueing; failing that, it calls HandOver on the owner with the files
 * and an absolute monotonic deadline. The owner checks the deadline and limits at once, then
 * replies later: respond sends the answer after an asynchronous query for the caller's uid, and
 * only then lets the handler take the files. registered_ makes the destructor release only what
 * was held.
 */
#include "Linux/Qt/DBusSingleInstance.h"

#include <time.h>
#include <unistd.h>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace tandrel::platform {

namespace {

// Nanoseconds on the machine's monotonic clock, the same in every process.
std::uint64_t monotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Example: 2 s and 5 ns give 2'000'000'005; an unsigned 64-bit count holds about 584 years of
    // uptime.
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
}

}  // namespace

DBusSingleInstance::DBusSingleInstance(QString serviceName, std::chrono::milliseconds handOverTime)
    : serviceName_(std::move(serviceName)), handOverTime_(handOverTime) {
    // Registers the list of byte arrays with Qt's D-Bus type system so HandOver's argument and the
    // handover call's value can be marshalled.
    qDBusRegisterMetaType<QByteArrayList>();
    QDBusConnection::sessionBus();  // starts the bus's thread now
}

DBusSingleInstance::~DBusSingleInstance() {
    // Only a process that owned the name still has its object exported; a launch that handed over
    // withdrew it already.
    if (!registered_) return;
    auto bus = QDBusConnection::sessionBus();
    bus.unregisterService(serviceName_);
    bus.unregisterObject(objectPath);
}

SingleInstance::Claim DBusSingleInstance::claim(const std::vector<std::string>& files) {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return {.outcome = Outcome::failed,
                .reason = "Could not connect to the D-Bus session bus: " + bus.lastError().message().toStdString()};
    }
    // The object first: a launch that finds the name taken calls it at once.
    if (!bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots)) {
        return {.outcome = Outcome::failed, .reason = "Could not offer the instance on the D-Bus session bus"};
    }
    auto reply = bus.interface()->registerService(serviceName_, QDBusConnectionInterface::DontQueueService,
                                                  QDBusConnectionInterface::DontAllowReplacement);
    // Any other result, the name already owned or no valid reply, is treated as another instance
    // running and leads to a handover.
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        registered_ = true;
        return {.outcome = Outcome::primary, .reason = {}};
    }
    // Withdrawn before handing over, since only the name's owner serves calls on it.
    bus.unregisterObject(objectPath);
    return handOver(files);
}

SingleInstance::Claim DBusSingleInstance::handOver(const std::vector<std::string>& files) {
    QByteArrayList paths;
    for (const auto& file : files) paths << QByteArray(file.data(), static_cast<qsizetype>(file.size()));
    const auto handOverTime = std::chrono::duration_cast<std::chrono::nanoseconds>(handOverTime_);
    // Example: with the default 8000 ms the deadline is now plus 8'000'000'000 ns, and the call
    // below waits 10000 ms, the margin added, for its answer.
    const auto deadline = monotonicNow() + static_cast<std::uint64_t>(handOverTime.count());
    auto call = QDBusMessage::createMethodCall(serviceName_, objectPath, interfaceName, "HandOver");
    call << QVariant::fromValue(paths) << QVariant::fromValue(static_cast<qulonglong>(deadline));
    auto answer = QDBusConnection::sessionBus().call(call, QDBus::Block,
                                                     static_cast<int>((handOverTime_ + answerMargin).count()));
    if (answer.type() == QDBusMessage::ReplyMessage) return {.outcome = Outcome::handedOver, .reason = {}};

    auto reason = answer.errorMessage().toStdString();
    // A refusal carries the owner's own reason; any other error, such as a timeout or no reply, is
    // prefixed to say the owner did not answer.
    if (answer.errorName() != refusedError) reason = "Tandrel is already running, but did not answer: " + reason;
    return {.outcome = Outcome::notHandedOver, .reason = reason};
}

void DBusSingleInstance::setHandOverHandler(HandOverHandler handler) { handler_ = std::move(handler); }

void DBusSingleInstance::HandOver(const QByteArrayList& files, qulonglong deadline) {
    // Past its deadline the launch has told its user that the files were not taken
    // (or is about to): opening them now would do so behind the user's back.
    if (monotonicNow() >= deadline) {
        sendErrorReply(refusedError, "Tandrel was too busy to take the files in time.");
        return;
    }
    if (files.size() > maximumFiles) {
        sendErrorReply(refusedError, "Too many files at once.");
        return;
    }
    std::vector<std::string> received;
    received.reserve(static_cast<std::size_t>(files.size()));
    for (const auto& file : files) {
        if (file.size() > maximumPathBytes) {
            sendErrorReply(refusedError, "A path is too long.");
            return;
        }
        if (file.contains('\0')) {
            sendErrorReply(refusedError, "A path holds a zero byte.");
            return;
        }
        if (!file.isEmpty()) received.emplace_back(file.constData(), static_cast<std::size_t>(file.size()));
    }
    // The session bus is the user's, but a bus may be shared: only the same user's
    // launches hand over files. The bus knows the caller's user; asked without waiting,
    // the answer follows its reply. A launch that has gone (it gave up) is never served.
    setDelayedReply(true);
    const QDBusMessage call = message();
    auto bus = connection();
    auto pending = bus.interface()->asyncCall(QStringLiteral("GetConnectionUnixUser"), call.service());
    auto* watcher = new QDBusPendingCallWatcher(pending, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, bus, call, deadline, received = std::move(received)](QDBusPendingCallWatcher* finished) mutable {
                // The watcher is parented to this object and freed after the slot returns; a
                // failed uid query reaches respond as no user, which is refused.
                finished->deleteLater();
                QDBusPendingReply<uint> user = *finished;
                respond(bus, call, user.isValid() ? std::optional<uint>(user.value()) : std::nullopt,
                       std::move(received), deadline);
            });
}

void DBusSingleInstance::respond(QDBusConnection bus, const QDBusMessage& call, std::optional<uint> callerUser,
                                std::vector<std::string> files, qulonglong deadline) {
    auto refuse = [&](const QString& reason) { bus.send(call.createErrorReply(refusedError, reason)); };
    // Compared with the uid this process runs as; an unknown user counts as another.
    if (!callerUser || *callerUser != ::getuid()) return refuse("Only the same user can hand files over.");
    // Checked again because the uid query took time after the first check.
    if (monotonicNow() >= deadline) return refuse("Tandrel was too busy to take the files in time.");
    if (!handler_.refusal || !handler_.take) return refuse("Tandrel is still starting.");
    if (auto refusal = handler_.refusal(files)) return refuse(QString::fromStdString(*refusal));
    // The reply goes out before take runs, so the launching process is released without waiting
    // for the handler's work.
    bus.send(call.createReply());
    handler_.take(std::move(files));
}

}  // namespace tandrel::platform
