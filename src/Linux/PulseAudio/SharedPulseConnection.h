#pragma once

#include <memory>
#include <mutex>

#include "Linux/PulseAudio/PulseConnection.h"
#include "Runtime/Time.h"

namespace tandrel::platform {

// The program's one connection to the sound server, shared by the capture, the
// monitors, the catalogues, the sounds and the microphone probe. It is made on first
// use and made again after the server went away, so a restarted server is found.
// Users keep the connection they got for as long as their streams live.
//
// connection() may be called from any thread, but never from a callback of a
// connection (it may wait for the server) and never with a connection's Lock held.
class SharedPulseConnection {
public:
    explicit SharedPulseConnection(Duration connectTimeout = PulseConnection::defaultTimeout)
        : connectTimeout_(connectTimeout) {}
    SharedPulseConnection(const SharedPulseConnection&) = delete;
    SharedPulseConnection& operator=(const SharedPulseConnection&) = delete;

    // The live connection, connecting when there is none or the last one failed,
    // waiting at most `timeout` (the constructor's by default). None when the server
    // cannot be reached; `status` then holds its error code.
    std::shared_ptr<PulseConnection> connection(int& status);
    std::shared_ptr<PulseConnection> connection(int& status, Duration timeout);
    // The connection if the server also answers a request within `timeout`: a hung
    // server gives none, with the status "timeout", instead of holding up each step
    // of its user in turn.
    std::shared_ptr<PulseConnection> answeringConnection(int& status, Duration timeout = answerTimeout);
    // How long a start waits for a hung server before telling the user.
    static constexpr Duration answerTimeout = std::chrono::seconds(1);

private:
    Duration connectTimeout_;
    std::mutex mutex_;
    std::shared_ptr<PulseConnection> connection_;
};

}  // namespace tandrel::platform
