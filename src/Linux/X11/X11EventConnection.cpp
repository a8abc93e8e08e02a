// Qt before Xlib, whose macros (Bool, Status, None) break Qt's headers.
#include <QAbstractEventDispatcher>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include "Linux/X11/X11EventConnection.h"

#include <X11/Xlib.h>

namespace tandrel::platform {

// The connection object holds this state strongly and the Qt lambdas hold it only weakly, so a
// notifier or dispatcher signal after destruction finds nothing to lock.
struct X11EventConnection::State {
    Display* display = nullptr;
    Handler handler;
    QSocketNotifier* notifier = nullptr;
    QMetaObject::Connection beforeSleep;
    // draining marks a drain on the stack. closed marks that the owner is gone, and then the
    // running drain closes the display when it returns, not the destructor.
    bool draining = false;
    bool closed = false;

    void close() {
        QObject::disconnect(beforeSleep);
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();  // may be inside its own signal
            notifier = nullptr;
        }
        if (display) XCloseDisplay(display);
        display = nullptr;
    }
};

std::unique_ptr<X11EventConnection> X11EventConnection::open() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    auto state = std::make_shared<State>();
    state->display = display;
    // The lambdas capture a weak pointer because a strong one would keep the state, and with it
    // the display, alive through the notifier after the owner is destroyed.
    std::weak_ptr<State> weak = state;
    state->notifier = new QSocketNotifier(ConnectionNumber(display), QSocketNotifier::Read);
    QObject::connect(state->notifier, &QSocketNotifier::activated, [weak] {
        if (auto locked = weak.lock()) drain(locked);
    });
    if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
        state->beforeSleep = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [weak] {
            auto locked = weak.lock();
            if (!locked || locked->closed || locked->draining) return;
            // Flushes buffered requests before the loop sleeps, and drains events that earlier
            // Xlib calls already read into the queue, which the socket notifier cannot report.
            XFlush(locked->display);
            if (XEventsQueued(locked->display, QueuedAlready) > 0) drain(locked);
        });
    }
    return std::unique_ptr<X11EventConnection>(new X11EventConnection(std::move(state)));
}

X11EventConnection::X11EventConnection(std::shared_ptr<State> state) : state_(std::move(state)) {}

X11EventConnection::~X11EventConnection() {
    state_->closed = true;
    // Clearing the handler stops a drain in progress from calling into the destroyed owner.
    state_->handler = nullptr;
    if (!state_->draining) state_->close();  // else the drain closes it when it unwinds
}

Display* X11EventConnection::display() const { return state_->display; }

void X11EventConnection::setHandler(Handler handler) { state_->handler = std::move(handler); }

void X11EventConnection::drain() { drain(state_); }

ScheduledWork X11EventConnection::runAfter(int milliseconds, std::function<void()> work) {
    auto handle = ScheduledWork::make();
    if (!state_->notifier) return handle;
    // The timer is parented to the notifier, so closing the connection deletes it along with the
    // pending work. With no notifier, the handle is returned and nothing is scheduled.
    QTimer::singleShot(milliseconds, state_->notifier, [handle, work = std::move(work)] {
        if (!handle.isCancelled()) work();
    });
    return handle;
}

void X11EventConnection::drain(const std::shared_ptr<State>& state) {
    // Reentrant calls return at once, so a handler that drains again does not nest. Each loop turn
    // re-checks closed because the handler may destroy the connection.
    if (state->closed || state->draining) return;
    state->draining = true;
    while (!state->closed && XPending(state->display) > 0) {
        XEvent event;
        XNextEvent(state->display, &event);
        // The handler is copied first, so that replacing or clearing it during the call leaves the
        // running one intact.
        if (auto handler = state->handler) handler(event);
    }
    state->draining = false;
    if (state->closed) state->close();
}

}  // namespace tandrel::platform
