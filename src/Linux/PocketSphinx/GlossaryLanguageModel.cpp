/*
 * Turns glossary terms into decoder inputs. vocabulary() splits them into distinct words,
 * pronunciationKey() folds a word to lower-case ASCII for dictionary lookup, and unigramArpa()
 * writes a uniform unigram model as text. The only shared state is the lazily built
 * transliterator.
 */
#include "Linux/PocketSphinx/GlossaryLanguageModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>

#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace tandrel::platform {

namespace {

// Parentheses are dropped anywhere in a word: "read(2) it" gives "read2" and "it". Empty words are
// never emitted, which the front() checks in vocabulary rely on.
std::vector<std::string> splitAtWhitespace(const std::string& text) {
    auto unicode = icu::UnicodeString::fromUTF8(text);
    std::vector<std::string> words;
    icu::UnicodeString current;
    auto flush = [&] {
        if (current.isEmpty()) return;
        std::string word;
        current.toUTF8String(word);
        words.push_back(std::move(word));
        current.remove();
    };
    for (int32_t i = 0; i < unicode.length(); i = unicode.moveIndex32(i, 1)) {
        UChar32 c = unicode.char32At(i);
        if (u_isUWhiteSpace(c)) {
            flush();
        } else if (c != '(' && c != ')') {
            current.append(c);
        }
    }
    flush();
    return words;
}

}  // namespace

std::vector<std::string> GlossaryLanguageModel::vocabulary(const std::vector<std::string>& terms) {
    std::vector<std::string> words;
    for (auto& term : terms) {
        for (auto& word : splitAtWhitespace(term)) {
            if (word.front() == '<' || word.front() == '[' || word.front() == '+') continue;
            // A linear search keeps each word's first position.
            if (std::find(words.begin(), words.end(), word) == words.end()) words.push_back(word);
        }
    }
    return words;
}

std::string GlossaryLanguageModel::pronunciationKey(std::string_view word) {
    static std::mutex lock;
    static std::unique_ptr<icu::Transliterator> toAscii;
    auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(word.data(), static_cast<int32_t>(word.size())));
    {
        std::lock_guard guard(lock);
        // If ICU cannot build it, it stays null, creation is retried on the next call, and
        // meanwhile the loop below drops non-ASCII bytes.
        if (!toAscii) {
            UErrorCode status = U_ZERO_ERROR;
            toAscii.reset(icu::Transliterator::createInstance("Any-Latin; Latin-ASCII; Lower", UTRANS_FORWARD, status));
            if (U_FAILURE(status)) toAscii.reset();
        }
        if (toAscii) toAscii->transliterate(text);
    }
    std::string folded;
    text.toUTF8String(folded);
    std::string key;
    for (char c : folded) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if ((c >= 'a' && c <= 'z') || c == '\'') key += c;
    }
    // An empty key or one of apostrophes only gives empty.
    if (std::all_of(key.begin(), key.end(), [](char c) { return c == '\''; })) return {};
    return key;
}

std::string GlossaryLanguageModel::unigramArpa(const std::vector<std::string>& words) {
    char probability[32];
    // With 3 words, every word and </s> gets -log10(4) = -0.602060; <s> gets -99 because it is
    // never predicted, and the count is 3 + 2 = 5 entries.
    std::snprintf(probability, sizeof probability, "%.6f", -std::log10(static_cast<double>(words.size() + 1)));
    std::string arpa = "\\data\\\nngram 1=" + std::to_string(words.size() + 2) + "\n\n\\1-grams:\n";
    arpa += "-99.000000 <s> 0\n";
    arpa += std::string(probability) + " </s> 0\n";
    for (auto& word : words) arpa += std::string(probability) + " " + word + " 0\n";
    arpa += "\n\\end\\\n";
    return arpa;
}

}  // namespace tandrel::platform
