#include <gtest/gtest.h>

#include <fstream>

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
}

}  // namespace
}  // namespace tandrel
