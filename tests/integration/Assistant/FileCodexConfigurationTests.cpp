#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "Linux/Codex/FileCodexConfiguration.h"
#include "Runtime/Error.h"

namespace tandrel {
namespace {

// A pipe in a file's place is no file: read, it would hold the program until somebody
// wrote to it.
TEST(FileCodexConfiguration, APipeInAFilesPlaceIsStatedWithoutBeingRead) {
    platform::FileCodexConfiguration configuration;
    auto pipe = std::filesystem::path(::testing::TempDir()) / "codex-config-pipe.toml";
    std::filesystem::remove(pipe);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(configuration.stateOf({.files = {pipe}, .folders = {}}).empty());
    std::filesystem::remove(pipe);
}

// Every change the agent could read shows as another state; nothing else does.
TEST(FileCodexConfiguration, AStateChangesWithEveryChangeOfItsSources) {
    platform::FileCodexConfiguration configuration;
    auto folder = std::filesystem::path(::testing::TempDir()) / "codex-state-test";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "home");
    auto file = folder / "home" / "config.toml";
    auto project = folder / "project.toml";
    std::ofstream(file) << "model = \"a\"\n";
    auto linked = folder / "linked" / "config.toml";
    std::filesystem::create_directories(linked.parent_path());
    std::filesystem::create_symlink(file, linked);
    std::ofstream(folder / "other.toml") << "[mcp_servers.a]\n";  // the link's other target, there before any state
    // Like the agent's own folder: a file that is there, one that is not, and the folder's other layers.
    CodexConfigurationSources sources{.files = {file, folder / "home" / "managed.toml", project, linked},
                                      .folders = {folder / "home", folder / "absent"}};
    auto repoint = [](const std::filesystem::path& link, const std::filesystem::path& target) {
        std::filesystem::remove(link);
        std::filesystem::create_symlink(target, link);
    };

    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"a file that appears and goes again",
         [&] {
             std::ofstream(project) << "[mcp_servers.a]\n";
             std::filesystem::remove(project);
         }},
        {"a link re-pointed away and back",
         [&] {
             repoint(linked, folder / "other.toml");
             repoint(linked, file);
         }},
        {"an edit that keeps the size and the modification time",
         [&] {
             auto time = std::filesystem::last_write_time(file);
             std::ofstream(file, std::ios::trunc) << "model = \"b\"\n";
             std::filesystem::last_write_time(file, time);
         }},
        {"the file replaced by a copy of itself",
         [&] {
             std::filesystem::copy_file(file, folder / "copy");
             std::filesystem::rename(folder / "copy", file);
         }},
        {"a file that appears", [&] { std::ofstream(project) << "[mcp_servers.a]\n"; }},
        {"a named layer that appears in a folder", [&] { std::ofstream(folder / "home" / "work.config.toml") << ""; }},
        {"a folder that appears", [&] { std::filesystem::create_directories(folder / "absent"); }},
        {"a file that goes", [&] { std::filesystem::remove(project); }},
    };
    // Without fine-grained file times, a change in the tick of the one before keeps its time.
    auto nextTick = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
    for (const auto& c : cases) {
        auto before = configuration.stateOf(sources);
        EXPECT_EQ(configuration.stateOf(sources), before) << c.name << ": unchanged, the same state";
        nextTick();
        c.change();
        EXPECT_NE(configuration.stateOf(sources), before) << c.name;
    }
    // Files the agent does not read: its own beside the layers of a folder, others
    // beside a file that is there (the program's temporary files beside its catalogue).
    for (auto& other : {folder / "home" / "notes.txt", folder / "linked" / "chunk.wav"}) {
        auto before = configuration.stateOf(sources);
        nextTick();
        std::ofstream(other) << "not configuration";
        EXPECT_EQ(configuration.stateOf(sources), before) << other << " is not read";
    }
}

}  // namespace
}  // namespace tandrel
