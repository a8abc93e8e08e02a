#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/ScratchFolder.h"

namespace tandrel::testing {

// Runs a program (no shell) with its output discarded; true when it exits with 0.
bool runProgram(const std::vector<std::string>& arguments);

// `text` spoken by a flite voice ("slt", "rms", "awb"), as a 16 kHz mono WAV file.
std::filesystem::path synthesizeSpeech(const ScratchFolder& folder, const std::string& name, const std::string& voice,
                                       const std::string& text);

// A WAV file as mono PCM16 at `sampleRate`, converted by sox.
std::vector<std::int16_t> readSamples(const ScratchFolder& folder, const std::filesystem::path& wav, int sampleRate);

// Word error rate counts: word-level edit distance to the reference (case, punctuation
// other than apostrophes ignored) and the reference's length.
struct WordErrors {
    std::size_t edits = 0;
    std::size_t words = 0;
    double rate() const { return words == 0 ? 0.0 : static_cast<double>(edits) / static_cast<double>(words); }
    WordErrors& operator+=(const WordErrors& other) {
        edits += other.edits;
        words += other.words;
        return *this;
    }
};
WordErrors wordErrors(const std::string& reference, const std::string& hypothesis);
std::vector<std::string> normalizedWords(const std::string& text);

}  // namespace tandrel::testing
