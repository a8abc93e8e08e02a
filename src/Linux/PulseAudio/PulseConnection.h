#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <pulse/pulseaudio.h>

#include "Runtime/Time.h"

namespace tandrel::platform {

// A connection to the sound server served by its own thread (libpulse's threaded
// mainloop). Callers take the Lock around every use of the context and its streams;
// callbacks run on the mainloop's thread with the lock already held.
class PulseConnection {
public:
    static constexpr Duration defaultTimeout = std::chrono::seconds(5);

    // Connects, waiting at most `timeout`. None when the server cannot be reached;
    // `status` then holds the server's error code.
    static std::unique_ptr<PulseConnection> connect(int& status, Duration timeout = defaultTimeout);
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    class Lock {
    public:
        explicit Lock(PulseConnection& connection) : mainloop_(connection.mainloop_) {
            pa_threaded_mainloop_lock(mainloop_);
        }
        ~Lock() { pa_threaded_mainloop_unlock(mainloop_); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* mainloop_;
    };

    pa_context* context() const { return context_; }
    // With the lock held.
    bool isReady() const;
    // With the lock held: connecting or ready, not failed or ended.
    bool isAlive() const;
    // With the lock held: the server's error code of the last failure; a wait that ran
    // out of time without one counts as a timeout (a hung server sets no error).
    int lastError() const;
    // With the lock held: waits until `done` holds, the connection fails or the
    // timeout passes; returns whether `done` holds.
    bool waitUntil(const std::function<bool()>& done, Duration timeout = defaultTimeout);
    // With the lock held: waits for an introspection operation and releases it; an
    // operation still running at the timeout is cancelled, so its callback never runs.
    bool finish(pa_operation* operation, Duration timeout = defaultTimeout);
    // With the lock held: whether the server answers a request within `timeout`.
    bool answers(Duration timeout);
    // From a callback: wakes waitUntil.
    void signal() { pa_threaded_mainloop_signal(mainloop_, 0); }
    // With the lock held: unhooks the stream's callbacks, disconnects it and drops our
    // reference. A stream the server is still creating is waited for first (briefly):
    // disconnecting it then would fail and leave it playing on the server.
    void releaseStream(pa_stream*& stream);

    // The server's change events of sink inputs, sinks and the server itself (the
    // context has one subscription; every listener hears all of it), and the end of
    // the connection as a server removal (index PA_INVALID_INDEX). With the lock
    // held; listeners run on the connection's thread with the lock held, and never
    // after their removal returns.
    using EventListener = std::function<void(pa_subscription_event_type_t event, std::uint32_t index)>;
    std::uint64_t addEventListener(EventListener listener);
    void removeEventListener(std::uint64_t id);

    static std::string describe(int status);

private:
    PulseConnection();
    static void contextStateChanged(pa_context* context, void* self);
    static void eventReceived(pa_context* context, pa_subscription_event_type_t event, std::uint32_t index, void* self);

    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    bool started_ = false;
    bool lastWaitExpired_ = false;
    bool subscribed_ = false;
    std::uint64_t nextListenerId_ = 1;
    std::vector<std::pair<std::uint64_t, EventListener>> listeners_;
};

}  // namespace tandrel::platform
