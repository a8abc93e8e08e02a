/*
 * Watches the signal descriptor with a Qt socket notifier. On each readable event it reads the
 * pending signal and, if the result is nonzero, passes it to the callback on the event-loop
 * thread.
 */
#include "Linux/Qt/QtTerminationWatcher.h"

#include <unistd.h>

#include "Linux/Posix/TerminationSignals.h"

namespace tandrel::platform {

QtTerminationWatcher::QtTerminationWatcher(int signalFd, std::function<void(int)> onSignal)
    : fd_(signalFd), onSignal_(std::move(onSignal)) {
    // A negative descriptor leaves nothing to watch or close.
    if (fd_ < 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        if (int signal = readTerminationSignal(fd_)) onSignal_(signal);
    });
}

QtTerminationWatcher::~QtTerminationWatcher() {
    // The notifier goes before the descriptor it watches is closed.
    notifier_.reset();
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace tandrel::platform
