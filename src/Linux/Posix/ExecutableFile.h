#pragma once

#include <filesystem>

namespace tandrel::platform {

// A regular file (links followed) that this user may execute.
bool isExecutableFile(const std::filesystem::path& path);

}  // namespace tandrel::platform
