/*
 * Keeps one settings file as a key-value store. Reads go through string(), which, under the mutex,
 * reloads the parsed values whenever the file's stamp differs from the one last loaded. The stamp
 * is the file's existence, inode, size and nanosecond modification time. The typed getters parse
 * that string. Every setter and remove() funnel into update(), which rewrites the file's text
 * while holding an exclusive flock on a sibling .lock file, replaces the file atomically and
 * reloads at once. values_, stamp_ and loaded_ are a shared cache, touched only with mutex_ held.
 */
#include "Linux/Xdg/IniUserDefaults.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Linux/Xdg/IniText.h"
#include "Linux/Xdg/XdgPaths.h"
#include "Logging/Logger.h"

namespace tandrel::platform {

IniUserDefaults::IniUserDefaults() : IniUserDefaults(defaultLocation()) {}
IniUserDefaults::IniUserDefaults(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path IniUserDefaults::defaultLocation() { return configHome() / "Tandrel" / "Tandrel.conf"; }

// A file that cannot be stat'ed yields the default stamp, so two looks at a missing file compare
// equal. The time folds into nanoseconds: 12 s and 345 ns give 12000000345.
IniUserDefaults::Stamp IniUserDefaults::currentStamp() const {
    struct stat info {};
    if (::stat(file_.c_str(), &info) != 0) return {};
    return {.exists = true,
            .inode = info.st_ino,
            .size = info.st_size,
            .modified = info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec};
}

void IniUserDefaults::reloadIfChanged() const {
    auto now = currentStamp();
    if (loaded_ && now == stamp_) return;
    values_ = readIniFile(file_);
    stamp_ = now;
    loaded_ = true;
}

std::optional<std::string> IniUserDefaults::string(std::string_view key) const {
    std::lock_guard lock(mutex_);
    reloadIfChanged();
    auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

std::optional<long long> IniUserDefaults::integer(std::string_view key) const {
    auto text = string(key);
    // Goes through string(), so it takes the lock and may reload too; an absent key gives nullopt
    // without parsing.
    return text ? iniInteger(*text) : std::nullopt;
}

std::optional<double> IniUserDefaults::real(std::string_view key) const {
    auto text = string(key);
    return text ? iniReal(*text) : std::nullopt;
}

std::optional<bool> IniUserDefaults::boolean(std::string_view key) const {
    auto text = string(key);
    return text ? iniBoolean(*text) : std::nullopt;
}

void IniUserDefaults::setString(std::string_view key, std::string_view value) { update(key, std::string(value)); }
void IniUserDefaults::setInteger(std::string_view key, long long value) { update(key, std::to_string(value)); }
void IniUserDefaults::setReal(std::string_view key, double value) { update(key, iniRealText(value)); }
void IniUserDefaults::setBoolean(std::string_view key, bool value) { update(key, value ? "true" : "false"); }
void IniUserDefaults::remove(std::string_view key) { update(key, std::nullopt); }

void IniUserDefaults::update(std::string_view key, const std::optional<std::string>& value) {
    std::lock_guard lock(mutex_);
    std::error_code ignored;
    std::filesystem::create_directories(file_.parent_path(), ignored);
    // Another process may write at the same time: serialise on a lock file beside it.
    auto lockPath = file_;
    lockPath += ".lock";
    int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lockFd >= 0) ::flock(lockFd, LOCK_EX);
    // Forces the reload below even when the rewritten file's stamp matches the old one, and leaves
    // the next read to reload if the write throws.
    loaded_ = false;
    try {
        writeFileAtomically(file_, iniTextSettingValue(readIniText(file_), key, value), 0600);
        reloadIfChanged();
    } catch (const std::exception& error) {
        Logger(LogCategory::settings).error(std::string("Failed to save settings: ") + error.what());
    }
    if (lockFd >= 0) ::close(lockFd);
}

}  // namespace tandrel::platform
