/*
 * Hands out one shared sound-server connection under a mutex. Under the connection's own lock it
 * checks that the cached one is still alive, and otherwise connects afresh. answeringConnection
 * adds a request round trip on top, so a hung server yields none.
 */
#include "Linux/PulseAudio/SharedPulseConnection.h"

namespace tandrel::platform {

std::shared_ptr<PulseConnection> SharedPulseConnection::connection(int& status) {
    // Delegates with the timeout given to the constructor.
    return connection(status, connectTimeout_);
}

std::shared_ptr<PulseConnection> SharedPulseConnection::connection(int& status, Duration timeout) {
    std::lock_guard guard(mutex_);
    if (connection_) {
        PulseConnection::Lock lock(*connection_);
        if (connection_->isAlive()) {
            status = PA_OK;
            return connection_;
        }
    }
    // Users of the failed one keep it until they let go; new users get a new one.
    connection_.reset();
    std::shared_ptr<PulseConnection> fresh = PulseConnection::connect(status, timeout);
    connection_ = fresh;
    return fresh;
}

std::shared_ptr<PulseConnection> SharedPulseConnection::answeringConnection(int& status, Duration timeout) {
    auto live = connection(status, timeout);
    if (!live) return nullptr;
    PulseConnection::Lock lock(*live);
    if (live->answers(timeout)) return live;
    status = live->lastError();
    return nullptr;
}

}  // namespace tandrel::platform
