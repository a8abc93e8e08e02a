#pragma once

#include <filesystem>

namespace tandrel::platform {

// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
std::filesystem::path configHome();

// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
std::filesystem::path dataHome();

// $XDG_STATE_HOME when it is an absolute path, else ~/.local/state.
std::filesystem::path stateHome();

// The running program's absolute path.
std::filesystem::path executablePath();

// Writes `contents` to `path` through a private temporary file renamed into place,
// so that readers see the old or the new file, never a part. Throws tandrel::Error.
void writeFileAtomically(const std::filesystem::path& path, const std::string& contents, unsigned mode);

}  // namespace tandrel::platform
