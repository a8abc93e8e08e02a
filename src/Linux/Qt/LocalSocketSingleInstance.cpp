/*
 * Keeps one instance per user with an exclusive non-blocking flock on a lock file. The holder
 * listens on a local socket beside it; any other launch connects, sends its paths each ending in a
 * NUL with one more NUL closing the list, then waits for one acknowledgement byte. accept checks
 * each peer's uid before reading, and decode turns the bytes back into paths for the handler. The
 * lock descriptor stays open while the instance lives, which keeps the lock held.
 */
#include "Linux/Qt/LocalSocketSingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <chrono>
#include <string>
#include <thread>

#include "Logging/Logger.h"

namespace tandrel::platform {

namespace {

constexpr int handoverTimeoutMs = 5000;
// The ASCII ACK control byte, sent back once a complete list has arrived.
constexpr char acknowledgement = '\x06';

bool peerIsSameUser(QLocalSocket* socket) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    auto fd = static_cast<int>(socket->socketDescriptor());
    // SO_PEERCRED gives the uid of the peer process of a Unix socket as of its connect.
    return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
           credentials.uid == ::getuid();
}

}  // namespace

LocalSocketSingleInstance::LocalSocketSingleInstance(std::filesystem::path directory)
    : directory_(std::move(directory)) {
    auto uid = std::to_string(::getuid());
    // Both names carry the uid so users sharing a directory never meet; uid 1000 gives
    // instance-1000.lock.
    lockPath_ = directory_ / ("instance-" + uid + ".lock");
    socketPath_ = directory_ / ("instance-" + uid + ".socket");
}

LocalSocketSingleInstance::~LocalSocketSingleInstance() {
    if (server_ != nullptr) server_->close();  // removes the socket file
    if (lockFd_ >= 0) ::close(lockFd_);
}

SingleInstance::Claim LocalSocketSingleInstance::claim(const std::vector<std::string>& files) {
    Logger logger(LogCategory::app);
    lockFd_ = ::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // A failed open falls through to a handover just like a lock held by another process.
    if (lockFd_ >= 0 && ::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) {
        // We are the instance: a socket left by a crashed one is stale.
        QLocalServer::removeServer(QString::fromStdString(socketPath_.string()));
        server_ = new QLocalServer(this);
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        // A listen failure is only logged; this process keeps the lock and stays the instance.
        if (!server_->listen(QString::fromStdString(socketPath_.string()))) {
            logger.error("Could not listen for other launches: " + server_->errorString().toStdString());
        }
        connect(server_, &QLocalServer::newConnection, this, &LocalSocketSingleInstance::accept);
        return Claim::primary;
    }
    // The descriptor that did not get the lock is closed so it is not kept as if it held it.
    if (lockFd_ >= 0) {
        ::close(lockFd_);
        lockFd_ = -1;
    }
    if (handOver(files)) return Claim::handedOver;
    logger.error("Another instance is running but did not take the files");
    return Claim::failed;
}

void LocalSocketSingleInstance::setFilesReceivedHandler(std::function<void(std::vector<std::string>)> handler) {
    handler_ = std::move(handler);
}

bool LocalSocketSingleInstance::handOver(const std::vector<std::string>& files) {
    // The running instance may still be starting: it holds the lock before it listens.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(handoverTimeoutMs);
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(QString::fromStdString(socketPath_.string()));
        if (socket.waitForConnected(1000)) break;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    socket.write(encode(files));
    // Example: files a and bc go as a, NUL, bc, NUL, NUL; with no files the single NUL is the
    // whole message.
    socket.write(QByteArray(1, '\0'));  // an empty path ends the list
    if (!socket.waitForBytesWritten(handoverTimeoutMs)) return false;
    while (socket.bytesAvailable() == 0) {
        if (!socket.waitForReadyRead(handoverTimeoutMs)) return false;
    }
    // Only the acknowledgement byte counts as success; any other byte, or the reader closing
    // before sending, is a failed handover.
    return socket.read(1) == QByteArray(1, acknowledgement);
}

void LocalSocketSingleInstance::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsSameUser(socket)) {
            socket->abort();
            continue;
        }
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            // The list ends with an empty path: two NULs in a row, or one at the start.
            bool complete = buffer->startsWith('\0') || buffer->contains(QByteArray(2, '\0'));
            if (!complete) return;
            socket->write(QByteArray(1, acknowledgement));
            socket->flush();
            // Acknowledged and closed before the handler runs, so the launching process is
            // released first.
            socket->disconnectFromServer();
            auto files = decode(*buffer);
            buffer->clear();
            if (handler_) handler_(std::move(files));
        });
    }
}

QByteArray LocalSocketSingleInstance::encode(const std::vector<std::string>& files) {
    QByteArray bytes;
    for (const auto& file : files) {
        // Empty paths are skipped because an empty path is the list's terminator.
        if (file.empty()) continue;
        bytes.append(file.data(), static_cast<qsizetype>(file.size()));
        bytes.append('\0');
    }
    return bytes;
}

std::vector<std::string> LocalSocketSingleInstance::decode(const QByteArray& bytes) {
    std::vector<std::string> files;
    std::string current;
    for (char byte : bytes) {
        if (byte != '\0') {
            current.push_back(byte);
        } else if (current.empty()) {
            // Stops at the first empty path; bytes after it, and a last path with no NUL, are
            // dropped.
            break;
        } else {
            files.push_back(std::move(current));
            current.clear();
        }
    }
    return files;
}

}  // namespace tandrel::platform
