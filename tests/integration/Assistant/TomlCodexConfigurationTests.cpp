#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "CodexConfigurationFixtures.h"
#include "Linux/Codex/TomlCodexConfiguration.h"
#include "Runtime/Error.h"

namespace tandrel {
namespace {

std::filesystem::path writeConfiguration(const std::string& text) {
    auto file = std::filesystem::path(::testing::TempDir()) / "codex-config-test.toml";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    return file;
}

TEST(TomlCodexConfiguration, EveryFormOfEntryIsFound) {
    platform::TomlCodexConfiguration configuration;
    for (auto& fixture : testing::codexConfigurationFixtures()) {
        auto tools = configuration.configuredTools(writeConfiguration(fixture.text));
        EXPECT_EQ(tools.mcpServers, fixture.mcpServers) << fixture.name;
        EXPECT_EQ(tools.plugins, fixture.plugins) << fixture.name;
    }
}

TEST(TomlCodexConfiguration, AMissingFileDeclaresNothingAndAnInvalidOneIsAnError) {
    platform::TomlCodexConfiguration configuration;
    auto missing = configuration.configuredTools("/nonexistent/codex/config.toml");
    EXPECT_TRUE(missing.mcpServers.empty() && missing.plugins.empty());
    try {
        configuration.configuredTools(writeConfiguration("[mcp_servers.a\ncommand = 1\n"));
        FAIL() << "accepted";
    } catch (const Error& error) {
        EXPECT_NE(std::string(error.what()).find("is not valid TOML (line 1)"), std::string::npos) << error.what();
    }
    auto directory = std::filesystem::path(::testing::TempDir()) / "codex-config-directory";
    std::filesystem::create_directories(directory);
    EXPECT_THROW(configuration.configuredTools(directory), Error);

    // A pipe in the file's place is no file: read, it would hold the program until
    // somebody wrote to it.
    auto pipe = std::filesystem::path(::testing::TempDir()) / "codex-config-pipe.toml";
    std::filesystem::remove(pipe);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_THROW(configuration.configuredTools(pipe), Error);
    EXPECT_FALSE(configuration.stateOf({.files = {pipe}, .folders = {}}).empty());
    std::filesystem::remove(pipe);
}

// Every change the agent could read shows as another state; nothing else does.
TEST(TomlCodexConfiguration, AStateChangesWithEveryChangeOfItsSources) {
    platform::TomlCodexConfiguration configuration;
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
