#pragma once

#include <cstdint>

#include "Platform/CodexConfiguration.h"

namespace tandrel::platform {

// The agent's config.toml read with a real TOML parser, so that every form the
// format allows (table headers with blanks, dotted keys, inline tables, quoted
// names) is understood. A missing file declares nothing.
//
// A state holds each file's identity (device, inode, size, modification time) and
// its bytes, so an edit that keeps the size and time, or a file replaced by another,
// still changes it.
class TomlCodexConfiguration final : public CodexConfiguration {
public:
    // Larger files are stated by identity only; no configuration comes near this.
    static constexpr std::uintmax_t stateContentLimit = 8 * 1024 * 1024;

    CodexConfiguredTools configuredTools(const std::filesystem::path& file) const override;
    std::string stateOf(const CodexConfigurationSources& sources) const override;
};

}  // namespace tandrel::platform
