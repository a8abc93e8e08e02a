#pragma once

#include <sys/types.h>

namespace tandrel::platform {

// A small process of the program's that kills a child's whole process group (SIGKILL)
// once the program is gone, however it ended. The kernel ends a child bound to the
// program, but not what that child started, such as the native agent a launcher
// script runs: those are in the child's group. The guard learns of the program's end
// from the end of a socket only the program holds; it has a process group of its own,
// so that signals aimed at the program's group leave it to do its work.
//
// Stop it before the child is reaped: a reaped child's group id may be taken again.
class ProcessGroupGuard {
public:
    // Starts the guard with no group to watch yet. Returns an error number when it could
    // not start.
    int start();
    // Which group to kill; once only.
    void watch(pid_t group);
    // Kills and reaps the guard without touching the group. Idempotent.
    void stop();

    ProcessGroupGuard() = default;
    ~ProcessGroupGuard() { stop(); }
    ProcessGroupGuard(const ProcessGroupGuard&) = delete;
    ProcessGroupGuard& operator=(const ProcessGroupGuard&) = delete;

private:
    pid_t guard_ = -1;
    int orders_ = -1;  // the group's id goes down it; its end is the program's end
};

}  // namespace tandrel::platform
