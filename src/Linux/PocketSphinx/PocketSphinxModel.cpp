/*
 * Gives the paths of the US English model under a root and lists which of its files are not
 * present as regular files.
 */
#include "Linux/PocketSphinx/PocketSphinxModel.h"

namespace tandrel::platform {

std::filesystem::path PocketSphinxModel::defaultRoot() { return TANDREL_POCKETSPHINX_MODEL_DIR; }

PocketSphinxModel PocketSphinxModel::englishUS(const std::filesystem::path& root) {
    auto folder = root / "en-us";
    // The acoustic model is the folder root/en-us/en-us.
    return {folder / "en-us", folder / "cmudict-en-us.dict", folder / "en-us.lm.bin"};
}

std::vector<std::filesystem::path> PocketSphinxModel::missingFiles() const {
    std::vector<std::filesystem::path> missing;
    auto require = [&](const std::filesystem::path& path) {
        std::error_code error;
        // The error_code overload means an unreadable path counts as missing instead of throwing.
        if (!std::filesystem::is_regular_file(path, error)) missing.push_back(path);
    };
    for (const char* name :
         {"mdef", "means", "variances", "transition_matrices", "sendump", "feat.params", "noisedict"}) {
        require(acousticModel / name);
    }
    // The acoustic files are listed first, so installAssets() reports one of them before the
    // dictionary or the language model.
    require(dictionary);
    require(languageModel);
    return missing;
}

}  // namespace tandrel::platform
