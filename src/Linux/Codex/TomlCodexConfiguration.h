#pragma once

#include "Platform/CodexConfiguration.h"

namespace tandrel::platform {

// The agent's config.toml read with a real TOML parser, so that every form the
// format allows (table headers with blanks, dotted keys, inline tables, quoted
// names) is understood. A missing file declares nothing.
class TomlCodexConfiguration final : public CodexConfiguration {
public:
    CodexConfiguredTools configuredTools(const std::filesystem::path& file) const override;
};

}  // namespace tandrel::platform
