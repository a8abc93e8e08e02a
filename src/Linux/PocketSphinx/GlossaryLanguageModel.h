#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tandrel::platform {

// How glossary terms bias pocketsphinx: their words form a small unigram language model
// interpolated with the stock one, so they can be recognised (with pronunciations the
// dictionary or flite gives) without displacing the stock vocabulary.
class GlossaryLanguageModel {
public:
    // Share of the glossary model in the interpolated set.
    static constexpr float weight = 0.1f;

    // The words of the terms as recognition will write them: split at whitespace, in
    // order, each once; brackets (the dictionary's notation for variants) taken out;
    // filler notations ("<sil>", "[noise]") skipped.
    static std::vector<std::string> vocabulary(const std::vector<std::string>& terms);

    // What to look a word up by: ASCII lower-case letters and apostrophes, other Latin
    // letters folded to ASCII ("Zürich" is "zurich"); empty when nothing is left.
    static std::string pronunciationKey(std::string_view word);

    // An ARPA model of unigrams alone, every word equally likely.
    static std::string unigramArpa(const std::vector<std::string>& words);
};

}  // namespace tandrel::platform
