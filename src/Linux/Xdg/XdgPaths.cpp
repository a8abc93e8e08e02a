/*
 * Resolves the per-user XDG base directories from the environment, falling back to paths under the
 * home folder. Also finds the running executable and writes files through a temporary file renamed
 * over the target.
 */
#include "Linux/Xdg/XdgPaths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Runtime/Error.h"
#include "Runtime/Uuid.h"

namespace tandrel::platform {

namespace {

// HOME is used only when it starts with "/". Otherwise the password database's home for the
// effective user is used, and "/" when HOME is unset and that lookup fails.
std::filesystem::path homeFolder() {
    const char* home = std::getenv("HOME");
    if (!home || *home != '/') {
        if (auto* entry = ::getpwuid(::geteuid())) home = entry->pw_dir;
    }
    return home ? home : "/";
}

}  // namespace

std::filesystem::path configHome() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') return config;
    return homeFolder() / ".config";
}

std::filesystem::path dataHome() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') return data;
    return homeFolder() / ".local/share";
}

std::filesystem::path stateHome() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/') return state;
    return homeFolder() / ".local/state";
}

std::filesystem::path executablePath() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

void writeFileAtomically(const std::filesystem::path& path, const std::string& contents, unsigned mode) {
    auto fail = [&](int error) {
        throw Error("Could not write \u201C" + path.string() + "\u201D: " + std::strerror(error));
    };
    auto temporary = path;
    temporary += "." + makeUuidString() + ".tmp";
    // The temporary file sits beside the target so the rename stays within one file system. O_EXCL
    // and O_NOFOLLOW refuse any file or link already at that name.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) fail(errno);
    const char* data = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        auto written = ::write(fd, data, left);
        // A write interrupted by a signal is retried; a partial write advances data and shrinks
        // left until every byte is out.
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) {
            int error = errno;
            ::close(fd);
            ::unlink(temporary.c_str());
            fail(error);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    // Flushed to disk before the rename, so the target's name never points at contents not yet
    // written.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        fail(error);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        fail(error);
    }
}

}  // namespace tandrel::platform
