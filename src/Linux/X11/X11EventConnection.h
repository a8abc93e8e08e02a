#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "Runtime/OwnerLifetime.h"
#include "Runtime/ScheduledWork.h"

// Xlib stays out of this header: its macros clash with Qt headers included after it.
struct _XDisplay;
union _XEvent;

namespace tandrel::platform {

// A connection to the X server whose events are handled on the main thread, in the
// order the server sent them: a socket notifier on the connection, and a look at
// Xlib's queue before the event loop sleeps, since replies read by Xlib calls may
// have queued events without the socket becoming readable again. Needs a running
// Qt event loop on the main thread. The handler may destroy the connection.
class X11EventConnection {
public:
    using Handler = std::function<void(_XEvent&)>;

    // Nothing when no X display can be opened.
    static std::unique_ptr<X11EventConnection> open();
    ~X11EventConnection();
    X11EventConnection(const X11EventConnection&) = delete;
    X11EventConnection& operator=(const X11EventConnection&) = delete;

    _XDisplay* display() const;
    void setHandler(Handler handler);
    // Handles every event that has arrived.
    void drain();
    // Runs the work on the main thread after the delay, unless cancelled or closed first.
    ScheduledWork runAfter(int milliseconds, std::function<void()> work);
    // The same for work of an owner on the main thread: it runs only if the owner still
    // exists then.
    ScheduledWork runAfter(int milliseconds, const OwnerLifetime& owner, std::function<void()> work) {
        return runAfter(milliseconds, owner.watch().guarding(std::move(work)));
    }

private:
    struct State;
    explicit X11EventConnection(std::shared_ptr<State> state);
    static void drain(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
};

}  // namespace tandrel::platform
