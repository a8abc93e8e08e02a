#pragma once

namespace tandrel::platform {

// SIGTERM, SIGINT and SIGHUP become readable events on a descriptor, so that they end
// the program through the same path as Quit. Call before any thread starts: the
// signals are blocked in every thread and read from the returned signalfd.
int blockTerminationSignals();

// Reads one pending signal from the descriptor; returns its number or 0.
int readTerminationSignal(int fd);

}  // namespace tandrel::platform
