#include "Linux/PocketSphinx/PocketSphinxDecoder.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#include <algorithm>
#include <mutex>
#include <type_traits>

#include <pocketsphinx.h>
#include <sphinxbase/ckd_alloc.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/err.h>
#include <sphinxbase/feat.h>
#include <sphinxbase/ngram_model.h>

#include "Linux/PocketSphinx/FliteLetterToSound.h"
#include "Linux/PocketSphinx/GlossaryLanguageModel.h"
#include "Logging/Logger.h"
#include "Runtime/Error.h"

namespace tandrel::platform {

namespace {

static_assert(std::is_same_v<mfcc_t, float>, "the cepstral mean is kept as floats");

constexpr const char* kSearchName = "tandrel";

// pocketsphinx writes its progress to stderr from every thread; it stays quiet.
void silenceLibraryLog() {
    static std::once_flag once;
    std::call_once(once, [] { err_set_logfp(nullptr); });
}

// A decoder allocates and frees blocks of many megabytes. By default the C library
// then raises its mmap threshold to the largest block freed and its trim threshold to
// twice that (up to 64 MiB), so each worker thread's pool keeps tens of megabytes of
// freed memory at its top for good, which malloc_trim() leaves alone in pools other
// than the main one: after a burst of dictations the program kept ~100 MiB more. Fixed
// thresholds (the library's own defaults) turn that adjustment off, and freed decoder
// memory goes back to the system.
void keepFreedMemoryReturnable() {
    static std::once_flag once;
    std::call_once(once, [] {
        constexpr int threshold = 128 * 1024;
        mallopt(M_MMAP_THRESHOLD, threshold);
        mallopt(M_TRIM_THRESHOLD, threshold);
    });
}

std::string lookUp(ps_decoder_t* decoder, const std::string& word) {
    char* phones = ps_lookup_word(decoder, word.c_str());
    if (phones == nullptr) return {};
    std::string result(phones);
    ckd_free(phones);
    return result;
}

}  // namespace

PocketSphinxDecoder::PocketSphinxDecoder(const PocketSphinxModel& model, const std::vector<std::string>& glossaryTerms)
    : glossaryTerms_(glossaryTerms) {
    silenceLibraryLog();
    keepFreedMemoryReturnable();
    auto acousticModel = model.acousticModel.string();
    auto dictionary = model.dictionary.string();
    // No language model yet: words are added to the dictionary before any search exists,
    // since adding one to the binary model corrupts memory in this version.
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE,       //
                                   "-hmm", acousticModel.c_str(),  //
                                   "-dict", dictionary.c_str(),    //
                                   "-fwdflat", "no",               //
                                   "-vad_postspeech", "25",        //
                                   nullptr);
    if (config == nullptr) throw Error("The speech recognizer could not be configured.");
    decoder_ = ps_init(config);
    cmd_ln_free_r(config);
    if (decoder_ == nullptr) throw Error("The speech recognizer could not load its model.");

    try {
        ngram_model_t* stock = ngram_model_read(ps_get_config(decoder_), model.languageModel.string().c_str(),
                                                NGRAM_BIN, ps_get_logmath(decoder_));
        if (stock == nullptr) throw Error("The speech recognizer could not load its language model.");
        ngram_model_t* languageModel = stock;
        addGlossary(glossaryTerms);
        if (ngram_model_t* glossary = readGlossaryModel()) {
            ngram_model_t* models[] = {stock, glossary};
            char stockName[] = "stock";
            char glossaryName[] = "glossary";
            char* names[] = {stockName, glossaryName};
            const float32 weights[] = {1.0f - GlossaryLanguageModel::weight, GlossaryLanguageModel::weight};
            languageModel = ngram_model_set_init(ps_get_config(decoder_), models, names, weights, 2);
            ngram_model_free(glossary);
            ngram_model_free(stock);
            if (languageModel == nullptr) throw Error("The speech recognizer could not combine its language models.");
        }
        int status = ps_set_lm(decoder_, kSearchName, languageModel);
        ngram_model_free(languageModel);
        if (status < 0 || ps_set_search(decoder_, kSearchName) < 0) {
            throw Error("The speech recognizer could not load its language model.");
        }
    } catch (...) {
        ps_free(decoder_);
        throw;
    }
    initialMean_ = liveMean();
    speechMean_ = initialMean_;
}

PocketSphinxDecoder::CepstralMean PocketSphinxDecoder::liveMean() const {
    const cmn_t& live = *ps_get_feat(decoder_)->cmn_struct;
    auto length = static_cast<std::size_t>(live.veclen);
    return {.mean = std::vector<float>(live.cmn_mean, live.cmn_mean + length),
            .sum = std::vector<float>(live.sum, live.sum + length),
            .frames = live.nframe};
}

void PocketSphinxDecoder::setLiveMean(const CepstralMean& state) {
    cmn_t& live = *ps_get_feat(decoder_)->cmn_struct;
    std::copy(state.mean.begin(), state.mean.end(), live.cmn_mean);
    std::copy(state.sum.begin(), state.sum.end(), live.sum);
    live.nframe = state.frames;
}

void PocketSphinxDecoder::resetNormalisation() {
    ps_start_stream(decoder_);  // the voice detection's noise level starts afresh
    startFrom(initialMean_);
}

void PocketSphinxDecoder::startFrom(const CepstralMean& normalisation) {
    speechMean_ = normalisation;
    setLiveMean(speechMean_);
}

PocketSphinxDecoder::~PocketSphinxDecoder() {
    if (inUtterance_) ps_end_utt(decoder_);
    ps_free(decoder_);
    // A decoder holds ~100 MiB built on whichever worker thread ran the session: freed
    // pieces in the middle of that thread's pool go back to the system too.
    malloc_trim(0);
}

void PocketSphinxDecoder::addGlossary(const std::vector<std::string>& terms) {
    Logger logger(LogCategory::transcription);
    for (auto& word : GlossaryLanguageModel::vocabulary(terms)) {
        if (!lookUp(decoder_, word).empty()) {
            glossaryWords_.push_back(word);
            continue;
        }
        auto key = GlossaryLanguageModel::pronunciationKey(word);
        auto phones = key.empty() ? std::string() : lookUp(decoder_, key);
        if (phones.empty()) {
            std::string letters;
            for (char c : key) {
                if (c != '\'') letters += c;
            }
            phones = FliteLetterToSound::pronunciation(letters);
        }
        if (phones.empty() || ps_add_word(decoder_, word.c_str(), phones.c_str(), FALSE) < 0) {
            logger.debug("Glossary word without a pronunciation: " + word);
            continue;
        }
        glossaryWords_.push_back(word);
    }
}

ngram_model_s* PocketSphinxDecoder::readGlossaryModel() {
    if (glossaryWords_.empty()) return nullptr;
    auto arpa = GlossaryLanguageModel::unigramArpa(glossaryWords_);
    // The reader takes a path: an anonymous in-memory file leaves nothing on disk.
    int fd = ::memfd_create("tandrel-glossary", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    bool written = ::write(fd, arpa.data(), arpa.size()) == static_cast<ssize_t>(arpa.size());
    ngram_model_t* model = nullptr;
    if (written) {
        auto path = "/proc/self/fd/" + std::to_string(fd);
        model = ngram_model_read(ps_get_config(decoder_), path.c_str(), NGRAM_ARPA, ps_get_logmath(decoder_));
    }
    ::close(fd);
    if (model == nullptr) Logger(LogCategory::transcription).error("The glossary could not be loaded");
    return model;
}

void PocketSphinxDecoder::startUtterance() {
    if (inUtterance_) return;
    if (ps_start_utt(decoder_) < 0) throw Error("The speech recognizer could not start listening.");
    inUtterance_ = true;
}

void PocketSphinxDecoder::process(std::span<const std::int16_t> samples) {
    if (ps_process_raw(decoder_, samples.data(), samples.size(), FALSE, FALSE) < 0) {
        throw Error("The speech recognizer could not process the audio.");
    }
}

bool PocketSphinxDecoder::inSpeech() const { return ps_get_in_speech(decoder_) != 0; }

std::string PocketSphinxDecoder::hypothesis() const {
    int32 score = 0;
    const char* text = ps_get_hyp(decoder_, &score);
    return text == nullptr ? std::string() : std::string(text);
}

std::string PocketSphinxDecoder::endUtterance() {
    if (!inUtterance_) return {};
    inUtterance_ = false;
    if (ps_end_utt(decoder_) < 0) throw Error("The speech recognizer could not finish the utterance.");
    auto text = hypothesis();
    // Ending an utterance moves the live cepstral mean towards what it heard. Near
    // silence that the voice detection took for speech (a stretch of +-1-bit noise
    // before its noise estimate settles) would pull the mean far from any voice, and the
    // next sentence would then be heard through that wrong normalisation.
    if (text.empty()) {
        setLiveMean(speechMean_);
    } else {
        speechMean_ = liveMean();
    }
    return text;
}

}  // namespace tandrel::platform
