#include "Linux/Codex/TomlCodexConfiguration.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include <toml++/toml.h>

#include "Runtime/Error.h"

namespace tandrel::platform {

namespace {

std::vector<std::string> entryNames(const toml::table& document, std::string_view tableName) {
    std::vector<std::string> names;
    if (const auto* table = document.get_as<toml::table>(tableName)) {
        for (auto& [key, value] : *table) names.emplace_back(key.str());
    }
    return names;
}

}  // namespace

CodexConfiguredTools TomlCodexConfiguration::configuredTools(const std::filesystem::path& file) const {
    std::error_code error;
    if (!std::filesystem::exists(file, error) && !error) return {};
    std::ifstream stream(file, std::ios::binary);
    if (!stream || !std::filesystem::is_regular_file(file, error)) throw Error("\u201C" + file.string() + "\u201D cannot be read.");
    std::ostringstream contents;
    contents << stream.rdbuf();
    if (stream.bad()) throw Error("\u201C" + file.string() + "\u201D cannot be read.");

    try {
        auto document = toml::parse(contents.str(), file.string());
        return CodexConfiguredTools{.mcpServers = entryNames(document, "mcp_servers"),
                                    .plugins = entryNames(document, "plugins")};
    } catch (const toml::parse_error& failure) {
        throw Error("\u201C" + file.string() + "\u201D is not valid TOML (line " +
                    std::to_string(failure.source().begin.line) + "): " + std::string(failure.description()));
    }
}

}  // namespace tandrel::platform
