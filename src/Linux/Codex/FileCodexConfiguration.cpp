#include "Linux/Codex/FileCodexConfiguration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <system_error>

#include "Runtime/Error.h"

namespace tandrel::platform {

namespace {

// The bytes of a regular file; none for anything else or when it cannot be read.
// Opened without blocking, so that a pipe in the file's place never holds the caller.
std::optional<std::string> readRegularFile(const std::filesystem::path& file) {
    int descriptor = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) return std::nullopt;
    std::optional<std::string> contents;
    struct stat status {};
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
        contents.emplace();
        char buffer[16 * 1024];
        while (true) {
            auto count = ::read(descriptor, buffer, sizeof buffer);
            if (count == 0) break;
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) {
                contents.reset();
                break;
            }
            contents->append(buffer, static_cast<std::size_t>(count));
        }
    }
    ::close(descriptor);
    return contents;
}

void appendStatus(std::string& state, const struct stat& status) {
    state += std::to_string(status.st_dev) + ':' + std::to_string(status.st_ino) + ':' +
             std::to_string(status.st_mode) + ':' + std::to_string(status.st_size) + ':' +
             std::to_string(status.st_mtim.tv_sec) + '.' + std::to_string(status.st_mtim.tv_nsec) + ':' +
             std::to_string(status.st_ctim.tv_sec) + '.' + std::to_string(status.st_ctim.tv_nsec);
    state += '\0';
}

// A path's part of a state: a symbolic link's own status (re-pointing one makes a new
// link), then what it leads to, or "absent". Returns that status, if any.
std::optional<struct stat> appendPathState(std::string& state, const std::filesystem::path& path) {
    state += path.string();
    state += '\0';
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        state += "link:";
        appendStatus(state, status);
    }
    if (::stat(path.c_str(), &status) != 0) {
        state += "absent:" + std::to_string(errno);
        state += '\0';
        return std::nullopt;
    }
    appendStatus(state, status);
    return status;
}

// One file's part of a state: its path's, then its bytes. False when it is absent.
bool appendFileState(std::string& state, const std::filesystem::path& file, std::uintmax_t contentLimit) {
    auto status = appendPathState(state, file);
    if (!status) return false;
    if (!S_ISREG(status->st_mode) || static_cast<std::uintmax_t>(status->st_size) > contentLimit) return true;
    state += readRegularFile(file).value_or("unreadable");
    state += '\0';
    return true;
}

// "/a/b/" and "/a/b" are one folder.
std::filesystem::path folderKey(const std::filesystem::path& folder) {
    auto normal = folder.lexically_normal();
    if (normal.filename().empty() && normal.has_relative_path()) normal = normal.parent_path();
    return normal;
}

}  // namespace

std::string FileCodexConfiguration::stateOf(const CodexConfigurationSources& sources) const {
    std::vector<std::filesystem::path> files = sources.files;
    std::vector<std::filesystem::path> listedFolders;
    for (auto& folder : sources.folders) {
        listedFolders.push_back(folderKey(folder));
        std::error_code error;
        std::filesystem::directory_iterator entries(folder, error);
        if (error) {
            files.push_back(folder);  // its absence (or a file in its place) is part of the state
            continue;
        }
        for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
            if (entries->path().extension() == ".toml") files.push_back(entries->path());
        }
        if (error) files.push_back(folder / ("unlisted-" + std::to_string(error.value())));
    }
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    std::string state;
    std::vector<std::filesystem::path> foldersOfAbsentFiles;
    for (auto& file : files) {
        if (appendFileState(state, file, stateContentLimit)) continue;
        if (std::find(sources.files.begin(), sources.files.end(), file) == sources.files.end()) continue;
        auto folder = folderKey(file.has_parent_path() ? file.parent_path() : ".");
        if (std::find(listedFolders.begin(), listedFolders.end(), folder) == listedFolders.end())
            foldersOfAbsentFiles.push_back(folder);
    }
    // A file that came and went leaves a trace only in its folder's times.
    std::sort(foldersOfAbsentFiles.begin(), foldersOfAbsentFiles.end());
    foldersOfAbsentFiles.erase(std::unique(foldersOfAbsentFiles.begin(), foldersOfAbsentFiles.end()),
                               foldersOfAbsentFiles.end());
    for (auto& folder : foldersOfAbsentFiles) {
        state += "folder:";
        appendPathState(state, folder);
    }
    return state;
}

}  // namespace tandrel::platform
