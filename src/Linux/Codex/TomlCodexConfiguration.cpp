/*
 * Reads the agent's TOML configuration and condenses its sources into a comparable state.
 * configuredTools reads one file with readRegularFile, parses it with toml++ and returns the key
 * names of its mcp_servers and plugins tables; an unreadable or invalid file raises Error. stateOf
 * collects the given files plus every .toml entry of the given folders, then sorts and
 * deduplicates them. It concatenates each one's path, stat identity and bytes (up to
 * stateContentLimit), with each piece ending in a NUL, so that a change to any of them changes the
 * string.
 */
#include "Linux/Codex/TomlCodexConfiguration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <system_error>

#include <toml++/toml.h>

#include "Runtime/Error.h"

namespace tandrel::platform {

namespace {

// A missing key, or one that is not a table, gives an empty list.
std::vector<std::string> entryNames(const toml::table& document, std::string_view tableName) {
    std::vector<std::string> names;
    if (const auto* table = document.get_as<toml::table>(tableName)) {
        for (auto& [key, value] : *table) names.emplace_back(key.str());
    }
    return names;
}

// The bytes of a regular file; none for anything else or when it cannot be read.
// Opened without blocking, so that a pipe in the file's place never holds the caller.
std::optional<std::string> readRegularFile(const std::filesystem::path& file) {
    int descriptor = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) return std::nullopt;
    std::optional<std::string> contents;
    struct stat status {};
    // fstat on the open descriptor checks the file that was actually opened, not whatever the path
    // names by then.
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
        contents.emplace();
        char buffer[16 * 1024];
        while (true) {
            auto count = ::read(descriptor, buffer, sizeof buffer);
            if (count == 0) break;
            // A read interrupted by a signal is retried instead of being taken as a failure.
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) {
                // A read error discards the bytes read so far, so the caller never sees partial
                // contents.
                contents.reset();
                break;
            }
            contents->append(buffer, static_cast<std::size_t>(count));
        }
    }
    ::close(descriptor);
    return contents;
}

// One file's part of a state: its name, then "absent", or its identity and bytes.
void appendFileState(std::string& state, const std::filesystem::path& file, std::uintmax_t contentLimit) {
    state += file.string();
    state += '\0';
    struct stat status {};
    // errno is kept, so a missing file and one that cannot be reached give different states.
    if (::stat(file.c_str(), &status) != 0) {
        state += "absent:" + std::to_string(errno);
        state += '\0';
        return;
    }
    state += std::to_string(status.st_dev) + ':' + std::to_string(status.st_ino) + ':' +
             std::to_string(status.st_mode) + ':' + std::to_string(status.st_size) + ':' +
             std::to_string(status.st_mtim.tv_sec) + '.' + std::to_string(status.st_mtim.tv_nsec) + ':' +
             std::to_string(status.st_ctim.tv_sec) + '.' + std::to_string(status.st_ctim.tv_nsec);
    state += '\0';
    // Directories, devices and files over the limit are stated by identity alone.
    if (!S_ISREG(status.st_mode) || static_cast<std::uintmax_t>(status.st_size) > contentLimit) return;
    state += readRegularFile(file).value_or("unreadable");
    state += '\0';
}

}  // namespace

CodexConfiguredTools TomlCodexConfiguration::configuredTools(const std::filesystem::path& file) const {
    std::error_code error;
    // A file that surely does not exist configures nothing. If the check itself fails, the read is
    // attempted and throws instead.
    if (!std::filesystem::exists(file, error) && !error) return {};
    auto contents = readRegularFile(file);
    if (!contents) throw Error("\u201C" + file.string() + "\u201D cannot be read.");

    try {
        auto document = toml::parse(*contents, file.string());
        return CodexConfiguredTools{.mcpServers = entryNames(document, "mcp_servers"),
                                    .plugins = entryNames(document, "plugins")};
    } catch (const toml::parse_error& failure) {
        // The line number comes from the parse error's source region.
        throw Error("\u201C" + file.string() + "\u201D is not valid TOML (line " +
                    std::to_string(failure.source().begin.line) + "): " + std::string(failure.description()));
    }
}

std::string TomlCodexConfiguration::stateOf(const CodexConfigurationSources& sources) const {
    std::vector<std::filesystem::path> files = sources.files;
    for (auto& folder : sources.folders) {
        std::error_code error;
        std::filesystem::directory_iterator entries(folder, error);
        if (error) {
            files.push_back(folder);  // its absence (or a file in its place) is part of the state
            continue;
        }
        // increment(error) turns the iterator into the end iterator on failure, which ends the
        // loop. The entry added just below then records the error code in the state.
        for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
            if (entries->path().extension() == ".toml") files.push_back(entries->path());
        }
        if (error) files.push_back(folder / ("unlisted-" + std::to_string(error.value())));
    }
    // Sorting makes the state independent of directory order. unique drops a file that was both
    // listed and found in a folder.
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    std::string state;
    // Absent files are included too, so a file appearing or going away changes the state.
    for (auto& file : files) appendFileState(state, file, stateContentLimit);
    return state;
}

}  // namespace tandrel::platform
