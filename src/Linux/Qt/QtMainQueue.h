#pragma once

#include <QObject>
#include <thread>

#include "Runtime/MainQueue.h"

namespace tandrel::platform {

// The main queue on the Qt event loop of the thread that creates it. Posts from any
// thread become queued events of one receiver, which Qt delivers in posting order.
class QtMainQueue final : public MainQueue {
public:
    QtMainQueue();
    ~QtMainQueue() override;

    using MainQueue::post;
    using MainQueue::postAfter;
    void post(std::function<void()> work) override;
    ScheduledWork postAfter(Duration delay, std::function<void()> work) override;
    bool isMainThread() const override;
    MonotonicTime now() const override;

private:
    QObject* receiver_;
    std::thread::id mainThread_;
};

}  // namespace tandrel::platform
