/*
 * Maps locale identifiers to en_US and makes transcribers that carry the model. Its assets step
 * only checks that the model's files exist. Every analyzer is given the same decoder shelf as a
 * shared_ptr, so a decoder that one analyzer puts back can be taken by the next.
 */
#include "Linux/PocketSphinx/PocketSphinxRecognition.h"

#include <cctype>

#include "Linux/PocketSphinx/PocketSphinxAnalyzer.h"
#include "Runtime/Error.h"

namespace tandrel::platform {

namespace {

constexpr const char* kEnglishUS = "en_US";

std::string lowerCased(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

PocketSphinxRecognition::PocketSphinxRecognition(PocketSphinxModel model,
                                                 std::chrono::steady_clock::duration decodersKeptFor)
    : model_(std::move(model)), shelf_(std::make_shared<PocketSphinxDecoderShelf>(decodersKeptFor)) {}

std::optional<std::string> PocketSphinxRecognition::supportedLocale(std::string_view localeIdentifier) {
    auto locale = lowerCased(localeIdentifier);
    if (locale == "c" || locale == "posix") return kEnglishUS;
    // This is a prefix test on "en" followed by the end of the string or a separator. Example:
    // "en", "en_GB" and "EN-au" give en_US; "eng" and "fr_FR" give nothing.
    if (locale.rfind("en", 0) == 0 && (locale.size() == 2 || locale[2] == '_' || locale[2] == '-')) {
        return kEnglishUS;
    }
    return std::nullopt;
}

// The locale is not used: every supported locale is en_US.
std::shared_ptr<SpeechTranscriber> PocketSphinxRecognition::makeTranscriber(const std::string&,
                                                                            TranscriberPreset preset,
                                                                            const SpeechAudioSource& source) {
    return std::make_shared<PocketSphinxTranscriber>(model_, preset, source);
}

void PocketSphinxRecognition::installAssets(SpeechTranscriber&) {
    auto missing = model_.missingFiles();
    if (!missing.empty()) {
        // Only the first missing file is named.
        throw Error("The speech recognition model is not installed (" + missing.front().string() +
                    " is missing). Install the pocketsphinx-en-us package.");
    }
}

std::optional<SpeechAudioFormat> PocketSphinxRecognition::bestAvailableAudioFormat(SpeechTranscriber&) {
    // Always 16 kHz, whatever the transcriber is.
    return SpeechAudioFormat{PocketSphinxDecoder::sampleRate};
}

std::unique_ptr<SpeechAnalyzer> PocketSphinxRecognition::makeAnalyzer(std::shared_ptr<SpeechTranscriber> transcriber) {
    // A null transcriber, or one from another recogniser, fails the cast and throws.
    auto ours = std::dynamic_pointer_cast<PocketSphinxTranscriber>(transcriber);
    if (!ours) throw Error("This transcriber does not belong to the speech recognizer.");
    return std::make_unique<PocketSphinxAnalyzer>(std::move(ours), shelf_);
}

}  // namespace tandrel::platform
