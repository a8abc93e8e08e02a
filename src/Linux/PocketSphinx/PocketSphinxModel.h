#pragma once

#include <filesystem>
#include <vector>

namespace tandrel::platform {

// The files of one pocketsphinx model: acoustic model folder, pronunciation dictionary
// and binary language model.
struct PocketSphinxModel {
    std::filesystem::path acousticModel;
    std::filesystem::path dictionary;
    std::filesystem::path languageModel;

    // Debian's US English model under `root` (by default where pocketsphinx-en-us puts it).
    static PocketSphinxModel englishUS(const std::filesystem::path& root = defaultRoot());
    static std::filesystem::path defaultRoot();

    // Every file the decoder needs that is not there.
    std::vector<std::filesystem::path> missingFiles() const;
};

}  // namespace tandrel::platform
