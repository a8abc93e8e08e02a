/*
 * Builds the list of places to look for the Codex executable and the PATH value its child process
 * gets. Both draw on absolutePathComponents, which splits a PATH value at its colons and keeps
 * only the components that start with '/'. The candidate list keeps duplicates, while the child's
 * PATH keeps only the first occurrence of each entry.
 */
#include "Assistant/CodexExecutableSearch.h"

#include <algorithm>

namespace tandrel {

// Every colon splits, a trailing one too. For example, "/a::b:" yields only "/a", because the
// pieces "", "b" and "" fail the leading-slash test.
std::vector<std::string> absolutePathComponents(std::string_view path) {
    std::vector<std::string> components;
    while (true) {
        auto colon = path.find(':');
        auto component = path.substr(0, colon);
        if (!component.empty() && component.front() == '/') components.emplace_back(component);
        if (colon == std::string_view::npos) break;
        path.remove_prefix(colon + 1);
    }
    return components;
}

std::vector<std::filesystem::path> codexExecutableCandidates(const std::filesystem::path& home,
                                                             const std::optional<std::string>& path) {
    std::vector<std::filesystem::path> candidates{
        "/usr/local/bin/codex",
        home / ".local/bin/codex",
        home / ".npm-global/bin/codex",
    };
    if (path) {
        for (auto& component : absolutePathComponents(*path)) candidates.emplace_back(component + "/codex");
    }
    return candidates;
}

std::string codexChildPath(const std::filesystem::path& executableFolder, const std::optional<std::string>& path) {
    std::vector<std::string> entries{
        executableFolder.string(), "/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"};
    if (path) {
        for (auto& component : absolutePathComponents(*path)) entries.push_back(component);
    }
    // A linear search over what is already kept leaves only each entry's first occurrence, so the
    // executable's folder and the system folders stay ahead of a PATH entry that repeats them. For
    // example, PATH "/usr/bin:/opt/x" gives
    // "<folder>:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin:/opt/x".
    std::vector<std::string> unique;
    for (auto& entry : entries) {
        if (std::find(unique.begin(), unique.end(), entry) == unique.end()) unique.push_back(entry);
    }
    std::string joined;
    for (auto& entry : unique) {
        if (!joined.empty()) joined += ':';
        joined += entry;
    }
    return joined;
}

}  // namespace tandrel
