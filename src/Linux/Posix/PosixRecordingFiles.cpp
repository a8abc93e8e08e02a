/*
 * Implements the recording-file operations with POSIX calls: listing regular files, reading
 * modification times, checking existence, unlinking, and moving files. A move tries rename(2)
 * first and, only when the two paths lie on different file systems, copies into a temporary
 * sibling of the destination and renames that into place. Kept-recording folders are made on
 * demand under the data home or the state home, one path component at a time. Failed moves and
 * folder creation throw Error with quoted names and the strerror text; the queries report failure
 * through empty lists, nullopt or false instead.
 */
#include "Linux/Posix/PosixRecordingFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "Runtime/Error.h"

namespace tandrel::platform {

namespace {

std::string quoted(const std::filesystem::path& path) { return "\u201C" + path.string() + "\u201D"; }

[[noreturn]] void failMove(const std::filesystem::path& from, const std::filesystem::path& to, int error) {
    // Names only the file's last component and the destination folder, so moving /a/x.wav to
    // /b/y.wav reads “x.wav” could not be moved to “/b”.
    throw Error(quoted(from.filename()) + " could not be moved to " + quoted(to.parent_path()) + ": " +
                std::strerror(error));
}

// Closes a descriptor when the scope ends.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Hands the descriptor over without closing it, so the caller can close it itself and check
    // what close returns.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Copies `from` into a new file beside `to`, then renames it into place; returns
// errno of the first failure (0 on success). Nothing partial is left behind.
int copyIntoPlace(const std::filesystem::path& from, const std::filesystem::path& to) {
    // O_NOFOLLOW makes the open fail when `from` is a symbolic link, so only a file itself is ever
    // copied.
    Descriptor source(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (source.get() < 0) return errno;
    // mkostemp replaces the six X's in place with a unique suffix, which is why the name lives in
    // a modifiable string; the file sits in the folder of `to`, so the final rename stays on one
    // file system.
    std::string partialName = to.string() + ".partial-XXXXXX";
    Descriptor target(::mkostemp(partialName.data(), O_CLOEXEC));
    if (target.get() < 0) return errno;
    std::filesystem::path partial(partialName);
    // Once the partial file exists, every failure unlinks it before returning the errno; `target`
    // still closes the descriptor when the function returns.
    auto fail = [&](int error) {
        ::unlink(partial.c_str());
        return error;
    };
    // mkostemp makes it 0600; a saved file gets the usual permissions of a new file.
    mode_t mask = ::umask(0);
    ::umask(mask);
    // The mask was read by setting it to 0 and restoring it at once; with a mask of 022 the copy
    // gets 0666 & ~022 = 0644.
    if (::fchmod(target.get(), 0666 & ~mask) != 0) return fail(errno);
    char buffer[1 << 16];
    for (;;) {
        // Reads up to 64 KiB at a time; an interrupted read is retried, and 0 means the source has
        // ended.
        ssize_t got = ::read(source.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (got == 0) break;
        // write may take fewer bytes than asked, so this loop continues from where it stopped
        // until the whole block is out.
        for (ssize_t written = 0; written < got;) {
            ssize_t n = ::write(target.get(), buffer + written, static_cast<std::size_t>(got - written));
            if (n < 0) {
                if (errno == EINTR) continue;
                return fail(errno);
            }
            written += n;
        }
    }
    // Flushed before the rename, so that once `to` names the copy, its content is already on the
    // disk.
    if (::fsync(target.get()) != 0) return fail(errno);
    // Closed here rather than by the destructor so that an error from close still fails the copy;
    // release keeps the destructor from closing it a second time.
    if (::close(target.release()) != 0) return fail(errno);
    if (::rename(partial.c_str(), to.c_str()) != 0) return fail(errno);
    return 0;
}

// "Tandrel/Recordings" under `home`, made (0700) when missing.
std::filesystem::path recordingsDirectory(const std::filesystem::path& home) {
    auto directory = home / "Tandrel" / "Recordings";
    std::filesystem::path partial;
    // Walks the path one component at a time and makes each missing folder with 0700; an existing
    // folder (EEXIST) is not an error.
    for (const auto& part : directory) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            throw Error("Could not create the folder " + quoted(partial) + ": " + std::strerror(errno));
        }
    }
    struct stat info {};
    // stat follows links, so a link to a folder is accepted, while a plain file of that name is
    // refused.
    if (::stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        throw Error("The folder " + quoted(directory) + " cannot be used.");
    }
    return directory;
}

}  // namespace

PosixRecordingFiles::PosixRecordingFiles(std::filesystem::path dataHome, std::filesystem::path stateHome)
    : dataHome_(std::move(dataHome)), stateHome_(std::move(stateHome)) {}

std::filesystem::path PosixRecordingFiles::inProgressDirectory(const std::filesystem::path& home) {
    // Only builds the path; unlike the kept-recordings folders, nothing is created here.
    return home / "Tandrel" / "Recordings" / ".in-progress";
}

std::filesystem::path PosixRecordingFiles::keptRecordingsDirectory() { return recordingsDirectory(dataHome_); }

std::filesystem::path PosixRecordingFiles::fallbackKeptRecordingsDirectory() { return recordingsDirectory(stateHome_); }

std::vector<std::filesystem::path> PosixRecordingFiles::regularFiles(const std::filesystem::path& directory) {
    std::vector<std::filesystem::path> files;
    DIR* listing = ::opendir(directory.c_str());
    // A folder that cannot be opened yields an empty list, just like an empty folder.
    if (!listing) return files;
    while (const dirent* entry = ::readdir(listing)) {
        auto path = directory / entry->d_name;
        struct stat info {};
        // lstat does not follow links, so links, the . and .. entries and anything else that is
        // not a regular file are left out.
        if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) files.push_back(std::move(path));
    }
    ::closedir(listing);
    return files;
}

std::optional<WallTime> PosixRecordingFiles::lastModified(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    // Seconds and nanoseconds since the epoch are added, e.g. 5 s and 250000000 ns give 5.25 s,
    // then truncated to WallTime's duration if that is coarser.
    auto since = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
    return WallTime(std::chrono::duration_cast<WallTime::duration>(since));
}

bool PosixRecordingFiles::exists(const std::filesystem::path& path) {
    struct stat info {};
    // lstat, so a dangling symbolic link still counts as existing.
    return ::lstat(path.c_str(), &info) == 0;
}

void PosixRecordingFiles::moveReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    // On one file system the rename replaces `to` in a single step; only EXDEV leads to the copy,
    // and any other error throws.
    if (::rename(from.c_str(), to.c_str()) == 0) return;
    if (errno != EXDEV) failMove(from, to, errno);
    // The source is unlinked only after the copy is in place; if the copy fails, the source stays
    // where it was.
    if (int error = copyIntoPlace(from, to); error != 0) failMove(from, to, error);
    ::unlink(from.c_str());
}

// Any unlink failure, a missing file included, gives false.
bool PosixRecordingFiles::remove(const std::filesystem::path& path) { return ::unlink(path.c_str()) == 0; }

}  // namespace tandrel::platform
