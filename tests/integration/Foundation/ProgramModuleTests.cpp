/*
 * Tests ProgramModule<FixtureModule>, which loads a shared object from a given folder, looks up a
 * named entry and keeps either what the entry returned or the failure. errorOf calls get() and
 * turns a thrown Error into its message, so a case can compare the first failure with the one from
 * a second call. The tests check four things: callers on many threads share one load and one entry
 * call; load failures use fixed wording for the user; a failing or empty entry is never called
 * again; and a module lacking the entry is unloaded.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Linux/Posix/ProgramModule.h"
#include "ProgramModuleFixture.h"
#include "support/ScratchFolder.h"

using namespace tandrel;
using namespace tandrel::platform;
using tandrel::testing::ScratchFolder;

namespace {

// The tests split this path into the folder and the file name, the two separate arguments
// ProgramModule takes.
const std::filesystem::path fixtureFile = PROGRAM_MODULE_FIXTURE;

// A normal return gives "(no error)", which can never match an expected reason, so an unexpected
// success fails the test. Exceptions of other types still escape.
std::string errorOf(ProgramModule<FixtureModule>& module) {
    try {
        module.get();
    } catch (const Error& error) {
        return error.what();
    }
    return "(no error)";
}

}  // namespace

// Eight threads call get() at once. The inner scope's jthread destructors join them all before the
// checks run. The test passes only if every slot holds the same object and its entry ran exactly
// once.
TEST(ProgramModule, IsLoadedOnceForCallersOnEveryThread) {
    ProgramModule<FixtureModule> module(fixtureFile.filename(), "fixtureModuleEntry", "test",
                                        fixtureFile.parent_path());
    std::vector<FixtureModule*> seen(8, nullptr);
    {
        std::vector<std::jthread> callers;
        for (auto& slot : seen) callers.emplace_back([&module, &slot] { slot = &module.get(); });
    }
    for (auto* loaded : seen) EXPECT_EQ(loaded, seen.front());
    EXPECT_EQ(seen.front()->entryCalls(), 1);
}

// Each failure names what the program cannot do and why, for the user to read; it is
// the same at every later use.
TEST(ProgramModule, AModuleThatDoesNotLoadSaysWhatCannotBeDoneAndWhy) {
    // The scratch folder holds the files for the first two cases, so nothing with those names
    // exists elsewhere.
    ScratchFolder folder;
    // Text rather than a shared object, so the loader rejects the file. The case expects only the
    // path in the message, not a loader-specific reason.
    std::ofstream(folder.path() / "broken.so") << "not a shared object\n";
    struct Case {
        const char* label;
        std::filesystem::path directory;
        std::string fileName;
        std::string entry;
        std::string reason;
    };
    // In the last case the directory is an empty path, which must be reported as an unknown
    // program folder rather than tried as a relative load.
    const Case cases[] = {
        {"missing file", folder.path(), "absent.so", "fixtureModuleEntry",
         (folder.path() / "absent.so").string() + ": cannot open shared object file"},
        {"not a module", folder.path(), "broken.so", "fixtureModuleEntry", (folder.path() / "broken.so").string()},
        {"no such entry", fixtureFile.parent_path(), fixtureFile.filename(), "otherEntry",
         fixtureFile.string() + " has no otherEntry"},
        {"program folder unknown", {}, "absent.so", "fixtureModuleEntry", "the program's own folder is unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ProgramModule<FixtureModule> module(c.fileName, c.entry, "open audio files", c.directory);
        const auto first = errorOf(module);
        // rfind(prefix, 0) == 0 means the message starts with the prefix. "open audio files" is
        // the constructor's third argument, echoed in the message.
        EXPECT_EQ(first.rfind("Tandrel cannot open audio files: a part of its installation is missing or broken (", 0),
                  0u)
            << first;
        EXPECT_NE(first.find(c.reason), std::string::npos) << first;
        // The second get() must give the identical message, so the failure is kept rather than
        // retried.
        EXPECT_EQ(errorOf(module), first);
    }
}

// An entry that fails is not called again: every later use gets the first failure.
TEST(ProgramModule, AnEntryThatFailsOrGivesNothingIsAFailureKeptForEveryUse) {
    struct Case {
        const char* label;
        std::string entry;
        std::string reason;
    };
    const Case cases[] = {
        {"gives nothing", "fixtureModuleEntryGivingNothing", fixtureFile.filename().string() + " gave nothing"},
        {"throws", "fixtureModuleEntryThrowing", fixtureFile.filename().string() + ": entry call "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The same fixture file is used with different entry names, which select how the entry
        // misbehaves.
        ProgramModule<FixtureModule> module(fixtureFile.filename(), c.entry, "open audio files",
                                            fixtureFile.parent_path());
        const auto first = errorOf(module);
        EXPECT_EQ(first.rfind("Tandrel cannot open audio files: a part of its installation is missing or broken (", 0),
                  0u)
            << first;
        EXPECT_NE(first.find(c.reason), std::string::npos) << first;
        // The message includes the entry's own failure text. A second call to a throwing entry
        // could produce a different text, which is why the equal messages show the entry was not
        // called again.
        EXPECT_EQ(errorOf(module), first) << "the entry was called again";
    }
}

TEST(ProgramModule, AModuleWithoutTheEntryIsNotLeftLoaded) {
    ScratchFolder folder;
    // A fresh copy under its own path means the later check concerns only this load, not the
    // fixture file that other tests load.
    const auto copy = folder.path() / "copy.so";
    std::filesystem::copy_file(fixtureFile, copy);
    ProgramModule<FixtureModule> module(copy.filename(), "otherEntry", "test", folder.path());
    EXPECT_NE(errorOf(module).find(" has no otherEntry"), std::string::npos);
    // RTLD_NOLOAD gives a handle only if the object is still resident, so nullptr shows it was
    // closed after the entry lookup failed.
    void* stillLoaded = ::dlopen(copy.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(stillLoaded, nullptr);
    // A successful NOLOAD open still adds a reference, so it is closed again here.
    if (stillLoaded != nullptr) ::dlclose(stillLoaded);
}
