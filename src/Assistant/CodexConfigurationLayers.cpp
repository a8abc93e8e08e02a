/*
 * Works out which configuration files and folders a Codex agent reads. codexHomeFolder picks the
 * agent's folder. codexConfigurationLayers lists four user and system files and two folders, then
 * adds a project file for the working folder and for each folder above it up to the root, skipping
 * any already listed.
 */
#include "Assistant/CodexConfigurationLayers.h"

#include <algorithm>

namespace tandrel {

namespace {

const std::filesystem::path systemFolder = "/etc/codex";

}  // namespace

std::filesystem::path codexHomeFolder(const std::optional<std::string>& codexHome, const std::filesystem::path& home,
                                      const std::filesystem::path& workingFolder) {
    // An empty CODEX_HOME is treated as unset.
    if (!codexHome || codexHome->empty()) return home / ".codex";
    std::filesystem::path folder(*codexHome);
    // A relative value such as "cfg" with working folder "/w" gives "/w/cfg".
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
    // lexically_normal keeps a trailing separator on "/a/b/", leaving an empty filename;
    // parent_path turns it into "/a/b". "/" has no relative path and is kept.
    if (folder.filename().empty() && folder.has_relative_path()) folder = folder.parent_path();  // "/a/b/"
    while (true) {
        auto project = folder / ".codex" / "config.toml";
        // The home folder's is the user's own file when the agent's folder is ~/.codex.
        if (std::find(layers.files.begin(), layers.files.end(), project) == layers.files.end())
            layers.files.push_back(project);
        // The root's file is added before stopping. "/a/b" adds /a/b/.codex/config.toml,
        // /a/.codex/config.toml and /.codex/config.toml.
        if (!folder.has_relative_path()) break;
        auto parent = folder.parent_path();
        if (parent == folder) break;
        folder = parent;
    }
    return layers;
}

}  // namespace tandrel
