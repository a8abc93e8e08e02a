#pragma once

#include <sys/types.h>

namespace tandrel::platform {

// What to start: the null-terminated argument and environment lists and the three
// descriptors that become the child's standard input, output and error.
struct ParentBoundLaunch {
    const char* executable = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    int standardInput = -1;
    int standardOutput = -1;
    int standardError = -1;
    const char* workingDirectory = nullptr;  // null: the program's own
};

// Starts a program (no shell, no PATH search) as the leader of a process group of its
// own, with every signal at its default, none blocked and no descriptor but the three
// given. The kernel kills it (SIGKILL) when the calling thread ends, so call it on a
// thread that lasts as long as the program (the main thread): then it ends with the
// program however the program ends, SIGKILL included. Returns 0 and sets `pid`, or
// returns the error number why it could not start; a child that failed is reaped.
int spawnParentBound(const ParentBoundLaunch& launch, pid_t& pid);

}  // namespace tandrel::platform
