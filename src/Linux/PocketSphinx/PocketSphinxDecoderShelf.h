#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Linux/PocketSphinx/PocketSphinxDecoder.h"
#include "Linux/PocketSphinx/PocketSphinxModel.h"

namespace tandrel::platform {

// Keeps the decoder of the analysis that ended last for the next one: loading the model
// costs more CPU than recognising a short dictation. One decoder at most is kept, for
// `keptFor` after it was put back; then its thread frees it, so an idle program does
// not hold the model's ~100 MiB. Any thread may take and put.
class PocketSphinxDecoderShelf {
public:
    static constexpr std::chrono::seconds defaultKeptFor{120};

    explicit PocketSphinxDecoderShelf(std::chrono::steady_clock::duration keptFor = defaultKeptFor);
    ~PocketSphinxDecoderShelf();
    PocketSphinxDecoderShelf(const PocketSphinxDecoderShelf&) = delete;
    PocketSphinxDecoderShelf& operator=(const PocketSphinxDecoderShelf&) = delete;

    // What a stream is heard through at first. Live streams (dictation, the live
    // transcript) are one voice through one microphone after another: each goes on with
    // the normalisation the last live stream left, as one long stream would, instead of
    // hearing its first words through a new decoder's. Each file starts as on a new decoder.
    enum class Stream { live, file };

    // The kept decoder when it was built for these glossary terms, else a new one, set
    // to hear the stream from its start. Throws what building a decoder throws.
    std::unique_ptr<PocketSphinxDecoder> take(const PocketSphinxModel& model,
                                              const std::vector<std::string>& glossaryTerms, Stream stream);
    // A decoder between utterances, kept in place of any kept before.
    void put(std::unique_ptr<PocketSphinxDecoder> decoder, Stream stream);
    bool holdsDecoder() const;

private:
    void freeWhenDue(std::stop_token stop);

    const std::chrono::steady_clock::duration keptFor_;
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::unique_ptr<PocketSphinxDecoder> kept_;
    std::chrono::steady_clock::time_point dueAt_;
    // Outlives the decoders, so a decoder built after the kept one was freed goes on too.
    std::optional<PocketSphinxDecoder::CepstralMean> liveNormalisation_;
    std::jthread freer_;  // last: it uses everything above
};

}  // namespace tandrel::platform
