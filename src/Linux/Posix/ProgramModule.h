#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Runtime/Error.h"

namespace tandrel::platform {

// The folder of the program's modules: lib/tandrel beside the directory of the running
// executable (../lib/tandrel from bin/), in the build tree as in an installed one.
std::filesystem::path programModuleDirectory();

// Loads the module `fileName` from `directory` and returns the address of its function
// `entry`. Throws tandrel::Error naming what the program cannot do without it
// (`purpose`) and why the module did not load.
void* loadProgramModule(const std::filesystem::path& directory, const std::string& fileName, const std::string& entry,
                        const std::string& purpose);

// "Tandrel cannot <purpose>: a part of its installation is missing or broken (<reason>)."
Error programModuleFailure(const std::string& purpose, const std::string& reason);

// A module of the program (a shared object whose libraries are not loaded while the
// program starts), loaded on first use and never unloaded: what it made may live
// until the process ends. `Interface` is what its entry, `extern "C" Interface* entry()`,
// returns; the module owns it.
//
// get() may be called from any thread: the first call loads the module while later
// callers wait for it. A module that did not load, whose entry failed or gave nothing,
// throws the same tandrel::Error, with its user-facing text, at every later call, and
// is not tried again.
template <class Interface>
class ProgramModule {
public:
    ProgramModule(std::string fileName, std::string entry, std::string purpose,
                  std::filesystem::path directory = programModuleDirectory())
        : directory_(std::move(directory)),
          fileName_(std::move(fileName)),
          entry_(std::move(entry)),
          purpose_(std::move(purpose)) {}

    Interface& get() {
        std::lock_guard lock(mutex_);
        if (loaded_) return *loaded_;
        if (failure_) throw Error(*failure_);
        try {
            auto* entry =
                reinterpret_cast<Interface* (*)()>(loadProgramModule(directory_, fileName_, entry_, purpose_));
            Interface* made = entry();
            if (made == nullptr) failure_ = programModuleFailure(purpose_, fileName_ + " gave nothing").what();
            loaded_ = made;
        } catch (const Error& error) {
            failure_ = error.what();
        } catch (const std::exception& error) {
            failure_ = programModuleFailure(purpose_, fileName_ + ": " + error.what()).what();
        } catch (...) {
            failure_ = programModuleFailure(purpose_, fileName_ + " failed to start").what();
        }
        if (failure_) throw Error(*failure_);
        return *loaded_;
    }

private:
    std::filesystem::path directory_;
    std::string fileName_;
    std::string entry_;
    std::string purpose_;
    std::mutex mutex_;
    Interface* loaded_ = nullptr;
    std::optional<std::string> failure_;
};

// An object a program module makes, made at its first use (from any thread; later
// callers wait for it) and owned here, so that it ends with its owner rather than with
// the process. Throws what making it throws, the module's load error included.
template <class Made>
class MadeOnFirstUse {
public:
    explicit MadeOnFirstUse(std::function<std::unique_ptr<Made>()> make) : make_(std::move(make)) {}

    Made& get() {
        std::lock_guard lock(mutex_);
        if (!made_) made_ = make_();
        return *made_;
    }

private:
    std::function<std::unique_ptr<Made>()> make_;
    std::mutex mutex_;
    std::unique_ptr<Made> made_;
};

}  // namespace tandrel::platform
