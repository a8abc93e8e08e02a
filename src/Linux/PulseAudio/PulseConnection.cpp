/*
 * Wraps a libpulse threaded mainloop and one context so that other code can use the sound server
 * from its own threads. connect builds the mainloop and context, starts the mainloop thread and
 * then blocks under the Lock until the context is ready. Every blocking call funnels into
 * waitUntil, which sleeps on the mainloop's condition. Callbacks for context state, operation
 * state, stream state and a timer call signal to wake it. Server change events from the single
 * subscription fan out to every registered listener, and a failed context is passed on to them as
 * a server removal.
 */
#include "Linux/PulseAudio/PulseConnection.h"

#include <pulse/rtclock.h>

#include <algorithm>

#include "Platform/SoundServerStatus.h"

namespace tandrel::platform {

// These build-time checks let pa_context_errno values pass through as soundServerStatus codes
// unchanged; if a pair ever differs, compilation stops.
static_assert(soundServerStatus::accessDenied == PA_ERR_ACCESS);
static_assert(soundServerStatus::connectionRefused == PA_ERR_CONNECTIONREFUSED);
static_assert(soundServerStatus::timeout == PA_ERR_TIMEOUT);
static_assert(soundServerStatus::authenticationFailed == PA_ERR_AUTHKEY);
static_assert(soundServerStatus::connectionTerminated == PA_ERR_CONNECTIONTERMINATED);
static_assert(soundServerStatus::invalidServer == PA_ERR_INVALIDSERVER);

namespace {

// Shared between waitUntil's stack frame and the timer callback, so it must outlive the timer.
// waitUntil frees the timer before returning.
struct Timeout {
    pa_threaded_mainloop* mainloop;
    bool expired = false;
};

// Runs on the mainloop thread with the lock held. The signal wakes waitUntil so that it sees the
// expiry.
void timeoutExpired(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    auto* timeout = static_cast<Timeout*>(userdata);
    timeout->expired = true;
    pa_threaded_mainloop_signal(timeout->mainloop, 0);
}

}  // namespace

PulseConnection::PulseConnection() : mainloop_(pa_threaded_mainloop_new()) {}

std::unique_ptr<PulseConnection> PulseConnection::connect(int& status, Duration timeout) {
    std::unique_ptr<PulseConnection> connection(new PulseConnection());
    // Failures that happen before the server is involved keep this internal error. Only server
    // errors overwrite it.
    status = PA_ERR_INTERNAL;
    if (!connection->mainloop_) return nullptr;
    connection->context_ = pa_context_new(pa_threaded_mainloop_get_api(connection->mainloop_), "Tandrel");
    if (!connection->context_) return nullptr;
    // The state callback is installed before connecting, so every state change, including the
    // first, wakes the wait below.
    pa_context_set_state_callback(connection->context_, &PulseConnection::contextStateChanged, connection.get());
    // Never start a server of our own: no server means no microphone.
    if (pa_context_connect(connection->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        status = pa_context_errno(connection->context_);
        return nullptr;
    }
    // started_ tells the destructor whether a thread exists that must be locked against and
    // stopped.
    if (pa_threaded_mainloop_start(connection->mainloop_) < 0) return nullptr;
    connection->started_ = true;

    // The Lock is declared after connection, so it is released before the connection is destroyed
    // on the failure returns; the destructor then takes the lock again.
    Lock lock(*connection);
    if (!connection->waitUntil([&] { return connection->isReady(); }, timeout)) {
        status = pa_context_errno(connection->context_);
        // A hung server sets no error, so running out of time is reported as a timeout.
        if (status == PA_OK) status = PA_ERR_TIMEOUT;
        return nullptr;
    }
    status = PA_OK;
    return connection;
}

PulseConnection::~PulseConnection() {
    if (context_) {
        // Holding the lock keeps the mainloop thread from running a callback while the callbacks
        // are cleared. The lock is dropped before pa_threaded_mainloop_stop, which must be called
        // unlocked.
        if (started_) pa_threaded_mainloop_lock(mainloop_);
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        if (started_) pa_threaded_mainloop_unlock(mainloop_);
    }
    if (started_) pa_threaded_mainloop_stop(mainloop_);
    if (context_) pa_context_unref(context_);
    if (mainloop_) pa_threaded_mainloop_free(mainloop_);
}

void PulseConnection::contextStateChanged(pa_context* context, void* self) {
    auto& connection = *static_cast<PulseConnection*>(self);
    connection.signal();
    // When the context reaches a failed or terminated state, a server-removal event with
    // PA_INVALID_INDEX is sent to the listeners, so they learn that the connection ended.
    if (PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) || connection.listeners_.empty()) return;
    auto ended = static_cast<pa_subscription_event_type_t>(PA_SUBSCRIPTION_EVENT_SERVER | PA_SUBSCRIPTION_EVENT_REMOVE);
    eventReceived(context, ended, PA_INVALID_INDEX, self);
}

bool PulseConnection::isReady() const { return pa_context_get_state(context_) == PA_CONTEXT_READY; }

bool PulseConnection::isAlive() const { return PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)); }

int PulseConnection::lastError() const {
    int status = pa_context_errno(context_);
    return status == PA_OK && lastWaitExpired_ ? PA_ERR_TIMEOUT : status;
}

// Requires the lock: pa_threaded_mainloop_wait releases it while sleeping and takes it back on
// waking. Any callback can signal, so each wake-up rechecks done, expiry and context health. For
// example, a 5 s timeout puts the timer 5,000,000 µs past pa_rtclock_now.
bool PulseConnection::waitUntil(const std::function<bool()>& done, Duration timeout) {
    lastWaitExpired_ = false;
    if (done()) return true;
    Timeout expiry{mainloop_};
    auto microseconds = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
    auto* api = pa_threaded_mainloop_get_api(mainloop_);
    pa_time_event* timer = pa_context_rttime_new(context_, pa_rtclock_now() + static_cast<pa_usec_t>(microseconds),
                                                 timeoutExpired, &expiry);
    while (!done() && !expiry.expired && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
        pa_threaded_mainloop_wait(mainloop_);
    }
    if (timer) api->time_free(timer);
    // This is set only when the timer fired and done still fails, which lastError reports as a
    // timeout.
    lastWaitExpired_ = expiry.expired && !done();
    return done();
}

bool PulseConnection::finish(pa_operation* operation, Duration timeout) {
    if (!operation) return false;
    pa_operation_set_state_callback(
        operation, [](pa_operation*, void* self) { static_cast<PulseConnection*>(self)->signal(); }, this);
    bool finished = waitUntil([&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; }, timeout);
    if (!finished) pa_operation_cancel(operation);
    pa_operation_set_state_callback(operation, nullptr, nullptr);
    bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    // A cancelled lookup gives false either way: cancelled here at the timeout, finished is false;
    // ended by the server without completing, done is false.
    return finished && done;
}

bool PulseConnection::answers(Duration timeout) {
    auto* operation = pa_context_get_server_info(
        context_, [](pa_context*, const pa_server_info*, void*) {}, nullptr);
    return finish(operation, timeout);
}

std::uint64_t PulseConnection::addEventListener(EventListener listener) {
    // The context subscribes once and every later listener shares that subscription. The subscribe
    // result is never checked.
    if (!subscribed_) {
        subscribed_ = true;
        pa_context_set_subscribe_callback(context_, &PulseConnection::eventReceived, this);
        auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_SINK |
                                                        PA_SUBSCRIPTION_MASK_SERVER);
        if (pa_operation* operation = pa_context_subscribe(context_, mask, nullptr, nullptr)) {
            pa_operation_unref(operation);
        }
    }
    // Ids only grow, so removing a stale id never drops a newer listener.
    auto id = nextListenerId_++;
    listeners_.emplace_back(id, std::move(listener));
    return id;
}

void PulseConnection::removeEventListener(std::uint64_t id) {
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

void PulseConnection::eventReceived(pa_context*, pa_subscription_event_type_t event, std::uint32_t index, void* self) {
    auto& connection = *static_cast<PulseConnection*>(self);
    auto listeners = connection.listeners_;  // a listener may remove itself or another
    for (auto& [id, listener] : listeners) {
        // A listener removed by an earlier one during this same dispatch is skipped, which keeps
        // the promise that none runs after its removal.
        bool present = std::any_of(connection.listeners_.begin(), connection.listeners_.end(),
                                   [id = id](const auto& entry) { return entry.first == id; });
        if (present) listener(event, index);
    }
}

void PulseConnection::releaseStream(pa_stream*& stream) {
    if (!stream) return;
    // Data callbacks go first so that none arrives during the wait below. Only a READY stream is
    // disconnected, but every stream is unreffed and the caller's pointer is nulled, so a repeated
    // call returns at once.
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    if (pa_stream_get_state(stream) == PA_STREAM_CREATING) {
        pa_stream_set_state_callback(
            stream, [](pa_stream*, void* self) { static_cast<PulseConnection*>(self)->signal(); }, this);
        waitUntil([stream] { return pa_stream_get_state(stream) != PA_STREAM_CREATING; }, std::chrono::seconds(1));
    }
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    if (pa_stream_get_state(stream) == PA_STREAM_READY) pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
}

std::string PulseConnection::describe(int status) {
    const char* text = pa_strerror(status);
    // pa_strerror can return null for a code it does not know.
    return text ? text : "Unknown error";
}

}  // namespace tandrel::platform
