#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Linux/PocketSphinx/PocketSphinxModel.h"

struct ps_decoder_s;
struct ngram_model_s;

namespace tandrel::platform {

// One pocketsphinx decoder of 16 kHz speech, tuned for quick finals: no second
// (flat-lexicon) pass and 0.25 s of silence to end an utterance. Its language model is
// the stock one, interpolated with the glossary's words when there are any. Not
// thread-safe; errors are tandrel::Error.
class PocketSphinxDecoder {
public:
    static constexpr int sampleRate = 16000;

    // The live cepstral mean with the running sum and frame count it is updated from:
    // the mean alone, set back, would weigh as a full window of frames.
    struct CepstralMean {
        std::vector<float> mean;
        std::vector<float> sum;
        std::int32_t frames = 0;
        bool operator==(const CepstralMean&) const = default;
    };

    PocketSphinxDecoder(const PocketSphinxModel& model, const std::vector<std::string>& glossaryTerms);
    ~PocketSphinxDecoder();
    PocketSphinxDecoder(const PocketSphinxDecoder&) = delete;
    PocketSphinxDecoder& operator=(const PocketSphinxDecoder&) = delete;

    void startUtterance();
    void process(std::span<const std::int16_t> samples);
    // Whether its voice detection hears speech now.
    bool inSpeech() const;
    // The best guess so far for the current utterance.
    std::string hypothesis() const;
    // Ends the current utterance and returns its final text. An utterance without words
    // (noise its voice detection took for speech) leaves the cepstral mean as it was.
    std::string endUtterance();
    bool inUtterance() const { return inUtterance_; }
    // Back to the normalisation and noise level of a new decoder, so that reusing one for another stream
    // hears that stream as a new decoder would.
    void resetNormalisation();
    // The next audio heard through a normalisation learned before, as normalisation()
    // gave it, and as the same stream going on: its voice detection keeps the noise level
    // it knows. (Started afresh, it passed so much more of the next dictations to the
    // search that they cost half as much again to recognise.)
    void startFrom(const CepstralMean& normalisation);
    // The normalisation as the last utterance with words left it.
    const CepstralMean& normalisation() const { return speechMean_; }
    // The normalisation the recogniser itself applies to the next audio, read from it.
    CepstralMean liveMean() const;

    // The glossary words the decoder can recognise.
    const std::vector<std::string>& glossaryWords() const { return glossaryWords_; }
    // The terms it was built for.
    const std::vector<std::string>& glossaryTerms() const { return glossaryTerms_; }

private:
    void addGlossary(const std::vector<std::string>& terms);
    ngram_model_s* readGlossaryModel();

    ps_decoder_s* decoder_ = nullptr;
    bool inUtterance_ = false;
    void setLiveMean(const CepstralMean& state);

    // As the last utterance with words left it, and as a new decoder has it.
    CepstralMean speechMean_;
    CepstralMean initialMean_;
    std::vector<std::string> glossaryTerms_;
    std::vector<std::string> glossaryWords_;
};

}  // namespace tandrel::platform
