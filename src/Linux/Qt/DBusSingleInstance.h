#pragma once

#include <QByteArrayList>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "Platform/SingleInstance.h"

namespace tandrel::platform {

// One instance per desktop session, by the desktop's convention: the first launch
// owns a well-known name on the D-Bus session bus (as GApplication and KDBusService
// do); a later launch calls HandOver on the owner with its files and ends. Nothing
// on disk decides who runs.
//
// The paths cross the bus as byte arrays, so a name that is not UTF-8 arrives as it
// is. The call carries its deadline on the monotonic clock, which every process of
// the machine shares: an instance that was stopped or busy past it refuses the files,
// and the launch waits a little longer than the deadline for the answer, so a file it
// reports as not taken is never opened afterwards. The answer never waits on the main
// thread: the caller's user is asked of the bus without blocking, and the handler's
// work on the files comes after the answer. The bus bounds every message; the call is
// refused from another user and beyond `maximumFiles` paths or a path of more than
// `maximumPathBytes`.
class DBusSingleInstance final : public QObject, public SingleInstance, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.orvanta.Tandrel.Instance")
public:
    static constexpr const char* defaultServiceName = "com.orvanta.Tandrel";
    static constexpr const char* objectPath = "/com/orvanta/Tandrel";
    static constexpr const char* interfaceName = "com.orvanta.Tandrel.Instance";
    // The error of a handover the instance did not take; its message says why.
    static constexpr const char* refusedError = "com.orvanta.Tandrel.Instance.Refused";
    static constexpr int maximumFiles = 10000;
    static constexpr int maximumPathBytes = 4096;
    static constexpr std::chrono::milliseconds defaultHandOverTime{8000};
    // How much longer than the deadline a launch waits for the answer sent before it.
    static constexpr std::chrono::milliseconds answerMargin{2000};

    // Connects to the session bus, which starts Qt's bus thread: before termination
    // signals are let through for the claim, so that the thread keeps them blocked.
    explicit DBusSingleInstance(QString serviceName = defaultServiceName,
                                std::chrono::milliseconds handOverTime = defaultHandOverTime);
    ~DBusSingleInstance() override;

    Claim claim(const std::vector<std::string>& files) override;
    void setHandOverHandler(HandOverHandler handler) override;

public slots:
    // `deadline`: nanoseconds on CLOCK_MONOTONIC after which the files are not taken.
    Q_SCRIPTABLE void HandOver(const QByteArrayList& files, qulonglong deadline);

private:
    Claim handOver(const std::vector<std::string>& files);
    // Once the bus has told the caller's user: refuses, or answers and has the handler
    // take the files.
    void respond(QDBusConnection bus, const QDBusMessage& call, std::optional<uint> callerUser,
                std::vector<std::string> files, qulonglong deadline);

    QString serviceName_;
    std::chrono::milliseconds handOverTime_;
    bool registered_ = false;
    HandOverHandler handler_;
};

}  // namespace tandrel::platform
