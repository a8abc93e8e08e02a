#pragma once

#include <signal.h>
#include <spawn.h>

#include <string>
#include <vector>

namespace tandrel::platform {

// The null-terminated pointer list posix_spawn takes for argv or envp; it points into
// `words`, which must outlive the spawn.
inline std::vector<char*> spawnWordList(std::vector<std::string>& words) {
    std::vector<char*> list;
    for (auto& word : words) list.push_back(word.data());
    list.push_back(nullptr);
    return list;
}

// A child starts with no signal blocked and every signal at its default action: we
// block the termination signals and ignore SIGPIPE, which a child must not inherit.
// `flags` adds the caller's own POSIX_SPAWN_* flags.
inline void resetChildSignals(posix_spawnattr_t& attributes, short flags) {
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | flags));
}

}  // namespace tandrel::platform
