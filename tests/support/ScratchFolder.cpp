/*
 * mkdtemp replaces the Xs with a unique name and creates the folder with owner-only permissions;
 * the destructor restores owner access to it, then removes everything, ignoring errors so it never
 * throws.
 */
#include "support/ScratchFolder.h"

#include <stdlib.h>

#include <stdexcept>

namespace tandrel::testing {

ScratchFolder::ScratchFolder(const std::filesystem::path& parent) {
    auto pattern = (parent / "tandrel-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no scratch folder in " + parent.string());
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace tandrel::testing
