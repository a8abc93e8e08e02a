#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace tandrel::platform {

// Turns SIGTERM, SIGINT and SIGHUP into a call on the main thread, so that they end
// the program through the same path as Quit. `signalFd` comes from
// blockTerminationSignals(), called before any thread started.
class QtTerminationWatcher final : public QObject {
    Q_OBJECT
public:
    QtTerminationWatcher(int signalFd, std::function<void(int signal)> onSignal);
    ~QtTerminationWatcher() override;

private:
    int fd_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void(int)> onSignal_;
};

}  // namespace tandrel::platform
