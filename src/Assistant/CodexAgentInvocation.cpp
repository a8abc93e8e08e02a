/*
 * Builds what starting the Codex agent needs. The executable is the first runnable candidate path.
 * The environment carries the rebuilt PATH, NO_COLOR, HOME and an absolute CODEX_HOME. The launch
 * record adds the configuration overrides, the named switch-offs and the summary workspace.
 * codexAgentLaunch calls codexProcessEnvironment, which calls codexHomeFolder.
 */
#include "Assistant/CodexAgentInvocation.h"

#include <system_error>

#include "Assistant/CodexExecutableSearch.h"

namespace tandrel {

namespace {

// An absent variable gives nullopt; a present but empty one is returned as the empty string.
std::optional<std::string> variable(const std::map<std::string, std::string>& environment, const char* name) {
    auto found = environment.find(name);
    if (found == environment.end()) return std::nullopt;
    return found->second;
}

}  // namespace

std::optional<std::filesystem::path> findCodexExecutable(CodexAgentPlatform& platform) {
    auto environment = platform.processes.environment();
    // Candidates are tried in the order codexExecutableCandidates yields them; the first
    // executable file wins, and none gives nullopt.
    for (auto& candidate :
         codexExecutableCandidates(platform.processes.homeDirectory(), variable(environment, "PATH"))) {
        if (platform.processes.isExecutableFile(candidate)) return candidate;
    }
    return std::nullopt;
}

std::filesystem::path codexHomeFolder(const std::optional<std::string>& codexHome, const std::filesystem::path& home,
                                      const std::filesystem::path& workingFolder) {
    // An unset and an empty CODEX_HOME both fall back to home/.codex. Example: "conf" with working
    // folder /w gives /w/conf, while "/etc/c" stays as it is.
    if (!codexHome || codexHome->empty()) return home / ".codex";
    std::filesystem::path folder(*codexHome);
    return folder.is_absolute() ? folder : workingFolder / folder;
}

std::map<std::string, std::string> codexProcessEnvironment(CodexAgentPlatform& platform,
                                                           const std::filesystem::path& executable) {
    auto environment = platform.processes.environment();
    // PATH is rebuilt by codexChildPath from the executable's folder and the inherited PATH, which
    // may be absent.
    environment["PATH"] = codexChildPath(executable.parent_path(), variable(environment, "PATH"));
    environment.insert_or_assign("NO_COLOR", std::string(1, '1'));  // the agent colours its error output otherwise
    auto home = platform.processes.homeDirectory();
    environment.insert_or_assign("HOME", home.string());
    if (auto codexHome = variable(environment, "CODEX_HOME"); codexHome && !codexHome->empty()) {
        // The agent runs in the workspace: a relative folder would be another one there.
        std::error_code ignored;
        // If the current folder cannot be read, the error is ignored and current_path yields an
        // empty path, so a relative CODEX_HOME stays relative.
        environment["CODEX_HOME"] = codexHomeFolder(codexHome, home, std::filesystem::current_path(ignored)).string();
    }
    return environment;
}

CodexAgentLaunch codexAgentLaunch(CodexAgentPlatform& platform, const std::filesystem::path& executable,
                                  const std::vector<CodexSwitchOff>& switchOffs) {
    auto overrides = codexConfigurationOverrides();
    auto named = codexSwitchOffArguments(switchOffs);
    // Switch-off arguments go after the program's own overrides.
    overrides.insert(overrides.end(), named.begin(), named.end());
    return CodexAgentLaunch{
        .executable = executable,
        .environment = codexProcessEnvironment(platform, executable),
        .overrides = std::move(overrides),
        .workingDirectory = platform.summaryWorkspace(),
    };
}

}  // namespace tandrel
