#include "Assistant/CodexConfigurationLayers.h"

namespace tandrel {

namespace {

const std::filesystem::path systemFolder = "/etc/codex";

}  // namespace

std::filesystem::path codexHomeFolder(const std::optional<std::string>& codexHome, const std::filesystem::path& home,
                                      const std::filesystem::path& workingFolder) {
    if (!codexHome || codexHome->empty()) return home / ".codex";
    std::filesystem::path folder(*codexHome);
    return folder.is_absolute() ? folder : workingFolder / folder;
}

std::filesystem::path codexConfigurationFile(const std::filesystem::path& codexHome) {
    return codexHome / "config.toml";
}

CodexConfigurationSources codexConfigurationLayers(const std::filesystem::path& codexHome,
                                                   const std::filesystem::path& workingDirectory) {
    CodexConfigurationSources layers{
        .files = {codexConfigurationFile(codexHome), codexHome / "managed_config.toml", systemFolder / "config.toml",
                  systemFolder / "managed_config.toml"},
        .folders = {codexHome, systemFolder},
    };
    auto folder = workingDirectory.lexically_normal();
    if (folder.filename().empty() && folder.has_relative_path()) folder = folder.parent_path();  // "/a/b/"
    while (true) {
        layers.files.push_back(folder / ".codex" / "config.toml");
        if (!folder.has_relative_path()) break;
        auto parent = folder.parent_path();
        if (parent == folder) break;
        folder = parent;
    }
    return layers;
}

}  // namespace tandrel
