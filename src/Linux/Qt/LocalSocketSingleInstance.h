#pragma once

#include <QObject>
#include <filesystem>
#include <memory>

#include "Platform/SingleInstance.h"

class QLocalServer;
class QLocalSocket;

namespace tandrel::platform {

// One instance per user: the first launch holds a lock file and listens on a local
// socket in the user's private runtime directory (both named with the uid); a later
// launch finds the lock taken and sends its files over the socket. The listener
// accepts only peers of the same user.
class LocalSocketSingleInstance final : public QObject, public SingleInstance {
    Q_OBJECT
public:
    // `directory`: the private per-user directory (owner-only), e.g. the temporary files'.
    explicit LocalSocketSingleInstance(std::filesystem::path directory);
    ~LocalSocketSingleInstance() override;

    Claim claim(const std::vector<std::string>& files) override;
    void setFilesReceivedHandler(std::function<void(std::vector<std::string>)> handler) override;

    std::filesystem::path socketPath() const { return socketPath_; }

    // The wire format: each file's path followed by a NUL byte.
    static QByteArray encode(const std::vector<std::string>& files);
    static std::vector<std::string> decode(const QByteArray& bytes);

private:
    bool handOver(const std::vector<std::string>& files);
    void accept();

    std::filesystem::path directory_;
    std::filesystem::path lockPath_;
    std::filesystem::path socketPath_;
    int lockFd_ = -1;
    QLocalServer* server_ = nullptr;
    std::function<void(std::vector<std::string>)> handler_;
};

}  // namespace tandrel::platform
