/*
 * Runs work on the Qt event loop of the thread that created the queue, as queued calls on one
 * receiver object. Delayed work becomes a single-shot timer on that receiver, started on its
 * thread and checked against its cancellable handle when it fires.
 */
#include "Linux/Qt/QtMainQueue.h"

#include <QMetaObject>
#include <QTimer>

namespace tandrel::platform {

QtMainQueue::QtMainQueue() : receiver_(new QObject), mainThread_(std::this_thread::get_id()) {}

QtMainQueue::~QtMainQueue() { delete receiver_; }

void QtMainQueue::post(std::function<void()> work) {
    QMetaObject::invokeMethod(receiver_, std::move(work), Qt::QueuedConnection);
}

ScheduledWork QtMainQueue::postAfter(Duration delay, std::function<void()> work) {
    auto handle = ScheduledWork::make();
    // Negative delays become zero and fractions round up, so 1.2 ms waits 2 ms and never less.
    auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(std::max(delay, Duration::zero()));
    auto start = [receiver = receiver_, milliseconds, handle, work = std::move(work)]() mutable {
        QTimer::singleShot(milliseconds, Qt::PreciseTimer, receiver, [handle, work = std::move(work)] {
            if (!handle.isCancelled()) work();
        });
    };
    // A QTimer must start on the receiver's thread; from any other thread the start itself is
    // posted.
    if (isMainThread()) {
        start();
    } else {
        post(std::move(start));
    }
    return handle;
}

bool QtMainQueue::isMainThread() const { return std::this_thread::get_id() == mainThread_; }

MonotonicTime QtMainQueue::now() const { return std::chrono::steady_clock::now(); }

}  // namespace tandrel::platform
