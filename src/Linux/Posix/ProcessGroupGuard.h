#pragma once

#include <sys/types.h>

namespace tandrel::platform {

// A small process that kills a child's whole process group (SIGKILL) once the program
// is gone, however it ended. The kernel ends a child bound to the program, but not what
// that child started, such as the native agent a launcher script runs: those are in
// the child's group. The guard learns of the program's end from the end of a pipe only
// the program writes to. It is a shell, not a fork of the program, so that it holds
// none of the program's memory for the child's whole life; it has a process group of
// its own, so that signals aimed at the program's group leave it to do its work.
//
// Stop it before the child is reaped: a reaped child's group id may be taken again.
class ProcessGroupGuard {
public:
    // The guard's program.
    static constexpr const char* shell = "/bin/sh";

    // Starts guarding `group`; returns an error number when the guard could not start.
    int start(pid_t group);
    // Kills and reaps the guard without touching the group. Idempotent.
    void stop();

    ProcessGroupGuard() = default;
    ~ProcessGroupGuard() { stop(); }
    ProcessGroupGuard(const ProcessGroupGuard&) = delete;
    ProcessGroupGuard& operator=(const ProcessGroupGuard&) = delete;

private:
    pid_t guard_ = -1;
    int lifeline_ = -1;  // never written: its end is the program's end
};

}  // namespace tandrel::platform
