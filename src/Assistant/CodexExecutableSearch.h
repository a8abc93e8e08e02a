#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel {

// Where the Codex executable may be, in the order searched: "/usr/local/bin/codex",
// the home folder's ".local/bin/codex" and ".npm-global/bin/codex", then "codex" in
// each absolute component of `path` (the program's PATH; duplicates kept). Relative
// components ("", ".", "bin") are skipped: they would run whatever lies in the
// folder the program was started from.
std::vector<std::filesystem::path> codexExecutableCandidates(const std::filesystem::path& home,
                                                             const std::optional<std::string>& path);

// The child's PATH: the executable's folder, the system folders, then the absolute
// components of the program's PATH, each entry once (its first occurrence).
std::string codexChildPath(const std::filesystem::path& executableFolder, const std::optional<std::string>& path);

// The absolute components of a PATH value, in order.
std::vector<std::string> absolutePathComponents(std::string_view path);

}  // namespace tandrel
