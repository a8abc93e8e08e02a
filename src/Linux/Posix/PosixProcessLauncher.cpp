/*
 * Looks up bare program names along PATH and starts programs without waiting for them. launch runs
 * the program in a new session (POSIX_SPAWN_SETSID passed to resetChildSignals), with standard
 * input read from /dev/null and the program's own environment. A detached thread then reaps the
 * child, so neither findExecutable nor launch blocks on it.
 */
#include "Linux/Posix/PosixProcessLauncher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "Linux/Posix/ExecutableFile.h"
#include "Linux/Posix/SpawnSetup.h"
#include "Runtime/Error.h"

extern char** environ;

namespace tandrel::platform {

std::optional<std::string> PosixProcessLauncher::findExecutable(std::string_view name) const {
    // Only bare names are searched; an empty name or one containing a slash gives no result.
    if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
    const char* path = std::getenv("PATH");
    std::string_view directories = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!directories.empty()) {
        auto colon = directories.find(':');
        auto directory = directories.substr(0, colon);
        // For "/usr/bin:/bin" the first pass takes "/usr/bin" and leaves "/bin"; on the last entry
        // colon is npos, so the rest becomes empty and the loop ends.
        directories = colon == std::string_view::npos ? std::string_view{} : directories.substr(colon + 1);
        if (directory.empty() || directory.front() != '/') continue;  // relative entries would depend on our cwd
        std::string candidate = std::string(directory) + "/" + std::string(name);
        if (isExecutableFile(candidate)) return candidate;
    }
    return std::nullopt;
}

void PosixProcessLauncher::launch(const std::string& executable, const std::vector<std::string>& arguments) {
    std::vector<std::string> words;
    // argv[0] is the base name: "/usr/bin/foo" gives "foo". With no slash, npos + 1 wraps to 0 and
    // the whole string is kept.
    words.push_back(executable.substr(executable.find_last_of('/') + 1));
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = spawnWordList(words);

    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
    resetChildSignals(attributes, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    pid_t child = 0;
    int result = posix_spawn(&child, executable.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns its error number rather than setting errno.
    if (result != 0) throw Error(std::strerror(result));

    // Waiting here keeps the finished child from lingering unreaped, while launch itself returns
    // at once.
    std::thread([child] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace tandrel::platform
