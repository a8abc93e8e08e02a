#include "Linux/Posix/ProgramModule.h"

#include <dlfcn.h>

#include <system_error>

namespace tandrel::platform {

std::filesystem::path programModuleDirectory() {
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return executable.parent_path().parent_path() / "lib" / "tandrel";
}

Error programModuleFailure(const std::string& purpose, const std::string& reason) {
    return Error("Tandrel cannot " + purpose + ": a part of its installation is missing or broken (" + reason + ").");
}

void* loadProgramModule(const std::filesystem::path& directory, const std::string& fileName, const std::string& entry,
                        const std::string& purpose) {
    const auto fail = [&purpose](const std::string& reason) { return programModuleFailure(purpose, reason); };
    if (directory.empty()) throw fail("the program's own folder is unknown");
    const auto path = directory / fileName;
    // Every symbol bound now: a module that does not fit the program fails here, with
    // the loader's reason, rather than at some later call.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* reason = ::dlerror();
        throw fail(reason != nullptr ? reason : path.string() + " did not load");
    }
    ::dlerror();
    void* function = ::dlsym(module, entry.c_str());
    if (function == nullptr) {
        // Nothing of it was used: it need not stay loaded.
        ::dlclose(module);
        throw fail(path.string() + " has no " + entry);
    }
    return function;
}

}  // namespace tandrel::platform
