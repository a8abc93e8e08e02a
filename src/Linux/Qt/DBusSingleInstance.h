#pragma once

#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

#include "Platform/SingleInstance.h"

namespace tandrel::platform {

// One instance per desktop session, by the desktop's convention: the first launch
// owns a well-known name on the D-Bus session bus (as GApplication and KDBusService
// do); a later launch calls OpenFiles on the owner with its files and ends. Nothing
// on disk decides who runs. The bus bounds every message; the call is refused from
// another user and beyond `maximumFiles` paths or a path of more than
// `maximumPathBytes`.
class DBusSingleInstance final : public QObject, public SingleInstance, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.orvanta.Tandrel.Instance")
public:
    static constexpr const char* defaultServiceName = "com.orvanta.Tandrel";
    static constexpr const char* objectPath = "/com/orvanta/Tandrel";
    static constexpr const char* interfaceName = "com.orvanta.Tandrel.Instance";
    static constexpr int maximumFiles = 10000;
    static constexpr int maximumPathBytes = 4096;

    explicit DBusSingleInstance(QString serviceName = defaultServiceName);
    ~DBusSingleInstance() override;

    Claim claim(const std::vector<std::string>& files) override;
    void setFilesReceivedHandler(std::function<void(std::vector<std::string>)> handler) override;

    // Why the last claim failed, for the user.
    const std::string& failureReason() const { return failureReason_; }

public slots:
    Q_SCRIPTABLE void OpenFiles(const QStringList& files);

private:
    QString serviceName_;
    bool registered_ = false;
    std::string failureReason_;
    std::function<void(std::vector<std::string>)> handler_;
};

}  // namespace tandrel::platform
