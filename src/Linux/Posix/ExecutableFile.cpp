/*
 * A path passes only if stat() succeeds through links, the file is regular, and access() grants
 * X_OK to the real user.
 */
#include "Linux/Posix/ExecutableFile.h"

#include <sys/stat.h>
#include <unistd.h>

namespace tandrel::platform {

bool isExecutableFile(const std::filesystem::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace tandrel::platform
