/*
 * Helpers that drive command-line tools and score transcripts for speech tests. runProgram starts
 * a program without a shell and reports a zero exit, and synthesizeSpeech and readSamples use it
 * to run flite and sox, throwing when the tool fails. wordErrors compares a transcript with its
 * reference after both pass through normalizedWords.
 */
#include "SpeechTestMedia.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace tandrel::testing {

bool runProgram(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    // The child's standard streams go to /dev/null, its signal mask is emptied and every signal
    // gets its default action, so it inherits neither blocked nor ignored signals from the test.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    int status = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (status != 0) return false;
    int exitStatus = 0;
    // Retries when a signal interrupts the wait; any other error counts as failure, and so does a
    // child ended by a signal.
    while (waitpid(pid, &exitStatus, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(exitStatus) && WEXITSTATUS(exitStatus) == 0;
}

std::filesystem::path synthesizeSpeech(const ScratchFolder& folder, const std::string& name, const std::string& voice,
                                       const std::string& text) {
    auto path = folder / (name + ".wav");
    if (!runProgram({"flite", "-voice", voice, "-t", text, "-o", path.string()})) {
        throw std::runtime_error("flite failed for " + name);
    }
    return path;
}

std::vector<std::int16_t> readSamples(const ScratchFolder& folder, const std::filesystem::path& wav, int sampleRate) {
    // The rate is part of the raw file's name, so reading one WAV at two rates writes two separate
    // files.
    auto raw = folder / (wav.stem().string() + "-" + std::to_string(sampleRate) + ".raw");
    if (!runProgram({"sox", wav.string(), "-t", "raw", "-r", std::to_string(sampleRate), "-c", "1", "-b", "16", "-e",
                     "signed-integer", "-L", raw.string()})) {
        throw std::runtime_error("sox failed for " + wav.string());
    }
    std::ifstream in(raw, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        auto low = static_cast<unsigned char>(bytes[2 * i]);
        auto high = static_cast<unsigned char>(bytes[2 * i + 1]);
        // Bytes are read as little-endian pairs: 0x34 0x12 give 0x1234 = 4660, and 0xFF 0xFF give
        // 0xFFFF, which wraps to -1. An odd trailing byte is dropped by the halving above.
        samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
    }
    return samples;
}

std::vector<std::string> normalizedWords(const std::string& text) {
    std::vector<std::string> words;
    std::string current;
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        // Letters, digits and apostrophes are kept, lower-cased, and anything else ends a word, so
        // "Don't stop, Bob!" gives don't, stop, bob, and empty text gives no words.
        if (std::isalnum(u) || c == '\'') {
            current += static_cast<char>(std::tolower(u));
        } else if (!current.empty()) {
            words.push_back(current);
            current.clear();
        }
    }
    if (!current.empty()) words.push_back(current);
    return words;
}

WordErrors wordErrors(const std::string& reference, const std::string& hypothesis) {
    auto ref = normalizedWords(reference);
    auto hyp = normalizedWords(hypothesis);
    // Word-level edit distance kept in two rows: previous starts as 0..n, the cost of inserting
    // the first j hypothesis words, and current[0] = i deletes i reference words.
    std::vector<std::size_t> previous(hyp.size() + 1);
    std::vector<std::size_t> current(hyp.size() + 1);
    for (std::size_t j = 0; j <= hyp.size(); ++j) previous[j] = j;
    for (std::size_t i = 1; i <= ref.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= hyp.size(); ++j) {
            std::size_t substitution = previous[j - 1] + (ref[i - 1] == hyp[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
        }
        // After the swap, previous holds the finished row, so the result reads from it; with an
        // empty reference it is still the first row, and edits equals the hypothesis length.
        // Example: "send the report" against "send a report now" gives 2 edits over 3 words.
        std::swap(previous, current);
    }
    return {previous[hyp.size()], ref.size()};
}

}  // namespace tandrel::testing
