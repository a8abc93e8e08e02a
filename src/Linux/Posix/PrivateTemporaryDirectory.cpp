/*
 * Keeps a directory owned by the effective user with mode 0700, and creates or opens files in it
 * with mode 0600. Every use goes through openChecked while holding the mutex. openChecked makes
 * the folder and any missing parents, opens it without following a link, refuses one owned by
 * someone else and tightens loose permissions. Files are then opened relative to that descriptor,
 * and their names must be a single plain component.
 */
#include "Linux/Posix/PrivateTemporaryDirectory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Linux/Posix/PosixWritableFile.h"
#include "Runtime/Error.h"

namespace tandrel::platform {

namespace {

[[noreturn]] void failFolder(const std::filesystem::path& path, const std::string& why) {
    throw Error("The temporary folder \u201C" + path.string() + "\u201D cannot be used: " + why);
}

void checkPlainName(std::string_view name) {
    // Names that are empty, . or .., or that hold a slash or an embedded NUL could name a file
    // outside the folder or be cut short as a C string, so each is refused.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        throw Error("\u201C" + std::string(name) + "\u201D is not a valid temporary file name.");
    }
}

}  // namespace

PrivateTemporaryDirectory::PrivateTemporaryDirectory() : location_(defaultLocation()) {}
PrivateTemporaryDirectory::PrivateTemporaryDirectory(std::filesystem::path location) : location_(std::move(location)) {}

std::filesystem::path PrivateTemporaryDirectory::defaultLocation() {
    // Used only when it is an absolute path; otherwise the effective user id keeps users apart in
    // a shared temporary folder, e.g. /tmp/Tandrel-1000.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
        return std::filesystem::path(runtime) / "Tandrel";
    }
    std::error_code error;
    auto temp = std::filesystem::temp_directory_path(error);
    if (error) temp = "/tmp";
    return temp / ("Tandrel-" + std::to_string(::geteuid()));
}

int PrivateTemporaryDirectory::openChecked() {
    // ENOENT means a parent is missing; each component from the root down is then made with 0700,
    // errors ignored, and the next mkdir decides.
    if (::mkdir(location_.c_str(), 0700) != 0 && errno == ENOENT) {
        // A folder under the user's data may not exist yet: its parents are made private too.
        std::filesystem::path partial;
        for (const auto& part : location_) {
            partial /= part;
            ::mkdir(partial.c_str(), 0700);
        }
    }
    // A second mkdir covers both paths: EEXIST is expected after the loop, and any other error is
    // the real reason the folder cannot be made.
    if (::mkdir(location_.c_str(), 0700) != 0 && errno != EEXIST) failFolder(location_, std::strerror(errno));
    int fd = ::open(location_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) failFolder(location_, std::strerror(errno));
    struct stat info {};
    // fstat on the opened descriptor checks the very folder that will be used, not whatever the
    // name may point to later.
    if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        failFolder(location_, "it belongs to another user");
    }
    // Any group or other permission bit, as in 0755, is cleared back to 0700.
    if ((info.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
        int error = errno;
        ::close(fd);
        failFolder(location_, std::strerror(error));
    }
    return fd;
}

std::filesystem::path PrivateTemporaryDirectory::directory() {
    std::lock_guard lock(mutex_);
    ::close(openChecked());
    return location_;
}

std::unique_ptr<WritableFile> PrivateTemporaryDirectory::open(std::string_view name, int flags) {
    checkPlainName(name);
    std::lock_guard lock(mutex_);
    int directoryFd = openChecked();
    std::string fileName(name);
    // Opened relative to the checked folder's descriptor. O_NOFOLLOW refuses a link in the file's
    // place; create adds O_EXCL | O_TRUNC, so an existing file fails, and openForAppend adds
    // O_APPEND. errno is saved before close can change it.
    int fd = ::openat(directoryFd, fileName.c_str(), flags | O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    int error = errno;
    ::close(directoryFd);
    auto path = location_ / fileName;
    if (fd < 0) throw Error("Could not create \u201C" + fileName + "\u201D: " + std::strerror(error));
    struct stat info {};
    // A file with more than one link can also be reached by another name, so it is refused just
    // like a file of another owner or a non-regular one.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || info.st_nlink != 1) {
        ::close(fd);
        throw Error("Could not open \u201C" + fileName + "\u201D: it is not a private file.");
    }
    return std::make_unique<PosixWritableFile>(fd, path);
}

std::unique_ptr<WritableFile> PrivateTemporaryDirectory::create(std::string_view name) {
    return open(name, O_EXCL | O_TRUNC);
}

std::unique_ptr<WritableFile> PrivateTemporaryDirectory::openForAppend(std::string_view name) {
    return open(name, O_APPEND);
}

bool PrivateTemporaryDirectory::remove(const std::filesystem::path& path) { return ::unlink(path.c_str()) == 0; }

std::vector<std::string> PrivateTemporaryDirectory::fileNames() {
    std::lock_guard lock(mutex_);
    DIR* listing = ::fdopendir(openChecked());  // takes the descriptor
    if (!listing) return {};
    std::vector<std::string> names;
    while (auto* entry = ::readdir(listing)) {
        struct stat info {};
        // Entries are checked relative to the listing's descriptor without following links, so
        // only regular files are named.
        if (::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)) {
            names.emplace_back(entry->d_name);
        }
    }
    ::closedir(listing);
    return names;
}

}  // namespace tandrel::platform
