/*
 * Starts a shell that waits on a pipe whose write end stays in this process, and that kills a
 * process group once that pipe ends. start keeps the guard's pid and the write end, and stop kills
 * and reaps the guard and then closes the write end.
 */
#include "Linux/Posix/ProcessGroupGuard.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "Linux/Posix/SpawnSetup.h"

namespace tandrel::platform {

namespace {

// `read` returns at the end of its input, which comes when the program's end closed
// the pipe's write end; then the group is killed.
constexpr const char* guardScript = "read -r _; kill -s KILL -- \"$1\" 2>/dev/null";

}  // namespace

int ProcessGroupGuard::start(pid_t group) {
    int lifeline[2];
    // O_CLOEXEC keeps both ends out of other children; dup2 into standard input still gives the
    // guard its read end.
    if (::pipe2(lifeline, O_CLOEXEC) != 0) return errno;
    // The group goes in as a negative number, e.g. -4242 for group 4242, which kill reads as a
    // process group; it becomes $1, and tandrel-guard becomes $0.
    std::vector<std::string> words{"sh", "-c", guardScript, "tandrel-guard", "-" + std::to_string(group)};
    std::vector<char*> argv = spawnWordList(words);
    std::vector<std::string> noVariables;
    std::vector<char*> envp = spawnWordList(noVariables);

    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
    // Group 0 with POSIX_SPAWN_SETPGROUP puts the guard in a new group of its own.
    posix_spawnattr_setpgroup(&attributes, 0);
    resetChildSignals(attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawn_file_actions_adddup2(&actions, lifeline[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Every other descriptor is closed in the guard, so it holds no write end itself; otherwise
    // its read would never see the pipe end.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawn_file_actions_addchdir_np(&actions, "/");  // keeps no file system busy

    pid_t guard = 0;
    int result = posix_spawn(&guard, shell, &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(lifeline[0]);
    // The read end was closed in this process whether or not the spawn worked, since only the
    // guard needs it.
    if (result != 0) {
        ::close(lifeline[1]);
        return result;
    }
    guard_ = guard;
    lifeline_ = lifeline[1];
    return 0;
}

void ProcessGroupGuard::stop() {
    if (guard_ > 0) {
        ::kill(guard_, SIGKILL);
        // Reaped after SIGKILL so that no zombie is left behind.
        while (::waitpid(guard_, nullptr, 0) < 0 && errno == EINTR) {
        }
        guard_ = -1;
    }
    if (lifeline_ >= 0) ::close(lifeline_);
    lifeline_ = -1;
}

}  // namespace tandrel::platform
