/*
 * Wraps an owned descriptor for writing, seeking, truncating and closing, retrying calls a signal
 * interrupted and turning every other failure into an Error that names the action and the file's
 * last component. Once closed, the descriptor is -1: writes, seeks and truncations then fail with
 * EBADF, and close does nothing.
 */
#include "Linux/Posix/PosixWritableFile.h"

#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "Runtime/Error.h"

namespace tandrel::platform {

namespace {

[[noreturn]] void fail(const char* action, const std::filesystem::path& path, int error) {
    throw Error(std::string("Could not ") + action + " \u201C" + path.filename().string() +
                "\u201D: " + std::strerror(error));
}

}  // namespace

PosixWritableFile::PosixWritableFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}

PosixWritableFile::~PosixWritableFile() {
    if (fd_ >= 0) ::close(fd_);
}

void PosixWritableFile::write(std::span<const std::byte> bytes) {
    if (fd_ < 0) fail("write to", path_, EBADF);
    while (!bytes.empty()) {
        auto written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            fail("write to", path_, errno);
        }
        // write may accept fewer bytes than given, so the span is advanced past what went out and
        // the loop continues with the rest.
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
}

void PosixWritableFile::seek(std::uint64_t offset) {
    if (fd_ < 0) fail("seek in", path_, EBADF);
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) fail("seek in", path_, errno);
}

void PosixWritableFile::truncate(std::uint64_t size) {
    if (fd_ < 0) fail("truncate", path_, EBADF);
    while (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
        if (errno != EINTR) fail("truncate", path_, errno);
    }
}

void PosixWritableFile::close() {
    if (fd_ < 0) return;
    int fd = fd_;
    // Marked closed before close is called, so a failing close is never attempted again on a
    // number that may already belong to another file; EINTR is not reported.
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) fail("close", path_, errno);
}

}  // namespace tandrel::platform
